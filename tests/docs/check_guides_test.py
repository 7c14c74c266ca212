#!/usr/bin/env python3
"""The guide check finds a message however the module's sources write it, and
a guide that shows it, word for word, passes."""
import contextlib
import io
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_guides  # noqa: E402

# (case, module source, text the module shows)
CASES = [
    ("a literal handed to a message service", 'void F() { hostsvc::ShowMessage("Nie udalo sie cos zrobic."); }',
     "Nie udalo sie cos zrobic."),
    ("adjacent literals over lines", 'void F() {\n  hostsvc::ShowMessage("Pierwsza czesc, "\n  "druga czesc.");\n}',
     "Pierwsza czesc, druga czesc."),
    ("a constant named in the call", 'constexpr char kGone[] = "Plik zniknal %s";\nvoid F(const char* n) {\n'
     "  ShowMessageOf(kGone, n);\n}", "Plik zniknal %s"),
    ("a constant pointer in a choice", 'constexpr const char* kBad = "Zle poszlo.";\n'
     'void F(bool ok) { hostsvc::MessageBox("Uwaga", ok ? "Dobrze." : kBad, 512); }', "Zle poszlo."),
    ("a title of the box", 'void F() { hostsvc::MessageBox("Tytul okna", "x y", 1); }', "Tytul okna"),
    ("a Mazovia text outside any call", 'void F(char* t) { std::snprintf(t, 9, MZ("Zapisano plik:\\n%s"), "a"); }',
     "Zapisano plik: %s"),
    ("a text with Polish letters anywhere", 'const char* Text() { return "Błąd zapisu"; }', "Błąd zapisu"),
    ("a text built in a function that the call shows",
     'std::string RefusalText() {\n  std::string text = "Naglowek tabeli\\n";\n  text += "Stopka tabeli";\n'
     "  return text;\n}\n"
     'void F() { hostsvc::MessageBox("STOP", RefusalText().c_str(), 1); }', "Stopka tabeli"),
    ("a text built in a variable that the call shows",
     'void F(int n) {\n  std::string shown = "Liczba plikow ";\n  shown += std::to_string(n);\n'
     '  platform::ShowSystemBox(shown.c_str(), "T");\n}', "Liczba plikow"),
    ("markup bytes dropped", 'void F() { hostsvc::ShowMessage("\\x01c" "Wysrodkowany tekst\\x01 i \\x02wazny"); }',
     "Wysrodkowany tekst i wazny"),
]

# Texts of the module that are not shown to anybody.
NOT_SHOWN = [
    ("a file name", 'void F() { OpenFile("QTRW*.DAT", "rt"); }'),
    ("a settings key", 'void F(char* d) { ReadText("OstatniRaport", "DataRaportu", d, 12); }'),
    ("a developer's note", 'void F() { throw std::runtime_error("host service is missing"); }'),
    ("a comment", '// hostsvc::ShowMessage("Stary komunikat w komentarzu");\nvoid F() {}'),
    ("a flag that chooses the text", 'bool Done() { return Exists("QTRW_wynik pliku.DAT"); }\nvoid F() {\n'
     '  const bool done = Done();\n'
     '  hostsvc::MessageBox("T", done ? "Gotowe." : "Nie.", 1);\n}'),
]


@contextlib.contextmanager
def module_tree(source):
    """A module tree of one source, removed again when the case is done."""
    top = pathlib.Path(tempfile.mkdtemp())
    try:
        (top / "module" / "part").mkdir(parents=True)
        (top / "module" / "part" / "part.cpp").write_text(source, encoding="utf-8")
        yield top
    finally:
        shutil.rmtree(top)


class FindsMessages(unittest.TestCase):
    def test_every_way_of_writing_a_message(self):
        for case, source, shown in CASES:
            with self.subTest(case), module_tree(source) as top:
                self.assertIn(shown, check_guides.shown_texts(top))

    def test_texts_nobody_sees(self):
        for case, source in NOT_SHOWN:
            with self.subTest(case), module_tree(source) as top:
                found = check_guides.shown_texts(top)
                self.assertEqual([t for t in found if t not in ("T", "Gotowe.", "Nie.")], [])


class MatchesGuides(unittest.TestCase):
    SOURCE = ('constexpr char kGone[] = "Nie udalo sie odczytac zbioru %s\\nDane dnia %s nie zostaly wyslane.";\n'
              "void F(const char* a, const char* b) { ShowMessageOf(kGone, a, b); }")

    def check(self, guide):
        with module_tree(self.SOURCE) as top:
            for name in check_guides.GUIDES:
                (top / name).parent.mkdir(parents=True, exist_ok=True)
                (top / name).write_text(guide, encoding="utf-8")
            with contextlib.redirect_stdout(io.StringIO()):
                return check_guides.check_messages(top)

    def test_guides(self):
        cases = [
            ("the conversions shown as they stand",
             "```\nNie udalo sie odczytac zbioru %s\nDane dnia %s nie zostaly wyslane.\n```", 0),
            ("an example value in place of a conversion, lines broken elsewhere",
             "Nie udalo sie odczytac\nzbioru TSPR.DAT Dane dnia 05.01.2024 nie   zostaly wyslane.", 0),
            ("a word changed", "Nie udalo sie odczytac zbioru %s Dane dnia %s nie zostaly wyslane!", 2),
            ("only the first line", "Nie udalo sie odczytac zbioru %s", 2),
        ]
        for case, guide, failures in cases:
            with self.subTest(case):
                self.assertEqual(self.check(guide), failures)


if __name__ == "__main__":
    unittest.main()
