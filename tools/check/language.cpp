// The checker's messages in Polish. A finding is worded once, in English,
// where the check makes it; here each kind of message is recognised by its
// fixed words and reworded around the values it carries ($1, $2, ...).
#include "tools/check/language.h"

#include <regex>

#include "tools/check/check.h"

namespace veldra::check {
namespace {

// What a field should be (the "not ..." of a field's form), in Polish.
std::optional<std::string> PolishForm(const std::string& form) {
  // Built on the first call and kept afterwards, because compiling a std::regex is costly and this
  // runs once for each field finding. The patterns are raw strings, so a parenthesis that belongs
  // to the English wording has to be escaped, while an unescaped one captures a value for the
  // Polish text.
  static const std::vector<std::pair<std::regex, const char*>> forms = {
      {std::regex(R"(QTRW_<shop code>_TW0001_<YYYYMMDD>_<HHMMSS>)"), "QTRW_<kod sklepu>_TW0001_<RRRRMMDD>_<GGMMSS>"},
      {std::regex(R"(a shop code of six or seven characters)"), "kod sklepu z sześciu lub siedmiu znaków"},
      {std::regex(R"(a day YYYY-MM-DD)"), "dzień RRRR-MM-DD"},
      {std::regex(R"(a time YYYY-MM-DD:HH:MM:SS)"), "czas RRRR-MM-DD:GG:MM:SS"},
      {std::regex(R"(([0-9.]+p|QRN))"), "$1"},
      {std::regex(R"(0 or 1)"), "0 lub 1"},
      {std::regex(R"(a row count)"), "liczba wierszy"},
      {std::regex(R"(a name of 1 to 99 characters \(without a name found, "Microsoft Windows"\))"),
       "nazwa z 1 do 99 znaków (gdy nazwy nie znaleziono: \"Microsoft Windows\")"},
      {std::regex(R"(at most (\d+) characters)"), "najwyżej $1 znaków"},
      {std::regex(R"(nine flags written without separators)"), "dziewięć flag zapisanych bez separatorów"},
      {std::regex(R"(a product id)"), "identyfikator towaru"},
      {std::regex(R"((\d+) digits)"), "$1 cyfr"},
      {std::regex(R"(a unit code 1 to 6)"), "kod jednostki od 1 do 6"},
      {std::regex(R"(a VAT rate in whole percent)"), "stawka VAT w pełnych procentach"},
      {std::regex(R"(a group number of at least four digits)"), "numer grupy z co najmniej czterech cyfr"},
      {std::regex(R"(a tax number of at most 14 characters without '-')"), "NIP z najwyżej 14 znaków, bez '-'"},
      {std::regex(R"(an amount with three decimals)"), "liczba z trzema cyframi po kropce"},
      {std::regex(R"(a non-negative amount with three decimals)"), "nieujemna liczba z trzema cyframi po kropce"},
      {std::regex(R"(a count of sale positions)"), "liczba pozycji sprzedaży"},
      {std::regex(R"(a count of documents)"), "liczba dokumentów"},
  };
  // Holds iterators into `form` rather than copies of the text, so `form` has to stay alive until
  // match.format has run. It does, as a reference to the caller's string.
  std::smatch match;
  // regex_match needs the whole form to fit, not just a part of it, so "at most 40 characters"
  // gives "najwyżej 40 znaków" with the 40 carried over by $1. The version and source code entry
  // has "$1" as its whole Polish text, which passes those values through unchanged.
  for (const auto& [pattern, polish] : forms)
    if (std::regex_match(form, match, pattern)) return match.format(polish);
  // An unknown form is reported to the caller instead of being returned in English, so that no
  // sentence comes out half Polish and half English.
  return std::nullopt;
}

// "TOW, ZAK and SPR" as "TOW, ZAK i SPR".
std::string PolishList(std::string list) {
  // The spaces on both sides keep the search from hitting letters inside a word. A single section
  // name has no " and " and comes back as it was.
  const std::size_t at = list.find(" and ");
  // The 5 is the length of " and " with both its spaces. Only the first occurrence is replaced,
  // which is enough for a list that has one "and" before its last name: "MAG and BIZ" becomes "MAG
  // i BIZ".
  if (at != std::string::npos) list.replace(at, 5, " i ");
  return list;
}

using Rewording = std::optional<std::string> (*)(const std::smatch&);

// One kind of message and its Polish wording. A rule carries either a format text or a function;
// the rules with a function set `polish` to nullptr, so whoever applies a rule has to look at
// `reword` first.
struct Rule {
  // Has to fit the complete English message. When the wording of a finding changes where it is
  // made, this pattern has to change with it, or the finding is shown in English.
  std::regex pattern;
  const char* polish;          // with $1, $2, ... for the values
  // A plain function pointer, which the lambdas in the table convert to because they capture
  // nothing. It may return nullopt when a value inside the message has no known Polish wording.
  Rewording reword = nullptr;  // instead of `polish`, where values need rewording too
};

// The table is searched from the top and the first pattern that fits decides, so a new rule with
// broad groups such as (.+) belongs below the narrower ones it could also match. The reference
// stays valid until the program ends.
const std::vector<Rule>& PolishRules() {
  // Compiled on the first Polish message; an English run does not pay for it. Groups are numbered
  // by their opening parenthesis, so adding one to a pattern shifts the $ numbers after it. A
  // value may be used twice: "IL_TOW is 5 but the file holds 4 TOW lines" gives "IL_TOW wynosi 5,
  // a plik ma wierszy TOW: 4". The \S* in the IL_ rules also accepts an empty value.
  static const std::vector<Rule> rules = {
      // The file as a whole and its lines.
      {std::regex(R"(the file is empty)"), "plik jest pusty"},
      {std::regex(R"(cannot be read)"), "nie można go odczytać"},
      {std::regex(R"(the file starts with a byte-order mark)"), "plik zaczyna się znacznikiem kolejności bajtów (BOM)"},
      {std::regex(R"(the last line has no line end: the file is cut off)"),
       "ostatni wiersz nie ma końca wiersza: plik jest ucięty"},
      {std::regex(R"(the line ends in LF without CR \(export files end every line with CR LF\))"),
       "wiersz kończy się znakiem LF bez CR (pliki eksportu kończą każdy wiersz znakami CR LF)"},
      {std::regex(R"(a CR inside the line)"), "znak CR wewnątrz wiersza"},
      {std::regex(R"(a NUL byte: this is no text file)"), "bajt NUL: to nie jest plik tekstowy"},
      {std::regex(R"(an empty line)"), "pusty wiersz"},
      {std::regex(R"(not a line of an export file: (.*))"), "to nie jest wiersz pliku eksportu: $1"},
      // The sections.
      {std::regex(R"(a (\w+) header line after the (\w+) section: the sections are out of order or repeated)"),
       "wiersz nagłówka $1 po sekcji $2: sekcje są w złej kolejności lub się powtarzają"},
      {std::regex(R"(the (.+) section header missing before this line \(sections go INFO, TOW, ZAK, SPR, MAG, BIZ\))"),
       nullptr,
       [](const std::smatch& m) -> std::optional<std::string> {
         // A function is needed because the captured list contains the English "and", which a
         // plain $1 would copy into the Polish sentence.
         return "brak nagłówka sekcji " + PolishList(m[1]) +
                " przed tym wierszem (sekcje idą w kolejności INFO, TOW, ZAK, SPR, MAG, BIZ)";
       }},
      {std::regex(R"(the (\w+) header line is ('.*'), not exactly ('.*'))"),
       "wiersz nagłówka $1 to $2, a powinien być dokładnie $3"},
      {std::regex(R"(a (\w+) line before the INFO header: it is outside its own section)"),
       "wiersz $1 przed nagłówkiem INFO: leży poza swoją sekcją"},
      {std::regex(R"(a (\w+) line in the (\w+) section: it is outside its own section)"),
       "wiersz $1 w sekcji $2: leży poza swoją sekcją"},
      {std::regex(R"(a second (\w+) data line \(the section has exactly one\))"),
       "drugi wiersz danych $1 (sekcja ma dokładnie jeden)"},
      {std::regex(R"(the (\w+) line does not end with '\|': it is cut off)"),
       "wiersz $1 nie kończy się znakiem '|': jest ucięty"},
      {std::regex(R"(the (\w+) line has (\d+) fields, not (\d+))"), "wiersz $1 ma pól: $2, a powinien mieć: $3"},
      {std::regex(R"(the file ends before the (.+) sections?: it is cut off)"), nullptr,
       [](const std::smatch& m) -> std::optional<std::string> {
         // Copied out of the match because it is both searched and passed on. The "sections?" in
         // the pattern takes the singular and the plural message alike, so the number has to be
         // worked out from the list itself.
         const std::string list = m[1];
         // A single section name contains no space, while a list of two or more does, through its
         // commas or its "and".
         const bool several = list.find(' ') != std::string::npos;
         // Polish needs a different noun ending for one section and for several. "BIZ" gives
         // "przed sekcją BIZ", and "MAG and BIZ" gives "przed sekcjami MAG i BIZ".
         return std::string("plik kończy się przed ") + (several ? "sekcjami " : "sekcją ") + PolishList(list) +
                ": jest ucięty";
       }},
      {std::regex(R"(the (\w+) data line is missing)"), "brak wiersza danych $1"},
      {std::regex(R"(the TOW line is not valid UTF-8 at byte (\d+) \((.*)\))"),
       "wiersz TOW nie jest poprawnym tekstem UTF-8 w bajcie $1 ($2)"},
      // The INFO line.
      {std::regex(R"(IL_(\w+) is (\S*) but the file holds (\d+) \w+ lines)"),
       "IL_$1 wynosi $2, a plik ma wierszy $1: $3"},
      {std::regex(R"(IL_BIZ is (\S*) but DANE_EXP has a BIZ flag set)"),
       "IL_BIZ wynosi $1, a DANE_EXP ma włączoną flagę BIZ"},
      {std::regex(R"(IL_BIZ is (\S*) but DANE_EXP has every BIZ flag off)"),
       "IL_BIZ wynosi $1, a DANE_EXP ma wyłączone wszystkie flagi BIZ"},
      {std::regex(R"(the file is named ('.*') but NAZWA_PLIKU says it is ('.*'))"),
       "plik nazywa się $1, a według NAZWA_PLIKU powinien się nazywać $2"},
      {std::regex(R"(NAZWA_PLIKU names the day (\S+) but DATA_DANYCH is (\S+))"),
       "NAZWA_PLIKU podaje dzień $1, a DATA_DANYCH to $2"},
      {std::regex(R"(the file name names the day (\S+) but DATA_DANYCH is (\S+))"),
       "nazwa pliku podaje dzień $1, a DATA_DANYCH to $2"},
      {std::regex(
           R"(the file name is for shop (.+) but KOD_SKLEPU is (.+): kod_KDW_sklepu and kodSklepu in KDW.ini differ)"),
       "nazwa pliku jest dla sklepu $1, a KOD_SKLEPU to $2: kod_KDW_sklepu i kodSklepu w KDW.ini są różne"},
      {std::regex(R"(DATA_DANYCH is (\S+) but DATA_GENER_S is (\S+): a day is exported only after it has ended)"),
       "DATA_DANYCH to $1, a DATA_GENER_S to $2: dzień eksportuje się dopiero po jego końcu"},
      {std::regex(R"(DATA_GENER_S is (\S+) but DATA_GENER_Z is (\S+): the file is finished before it was started)"),
       "DATA_GENER_S to $1, a DATA_GENER_Z to $2: plik skończono, zanim go zaczęto"},
      // The values of the lines.
      {std::regex(R"((\w+) of the (\w+) line is ('.*') but DANE_EXP has (\w+) off, so it must be (\S+))"),
       "$1 w wierszu $2 to $3, a DANE_EXP ma wyłączone $4, więc musi być $5"},
      {std::regex(R"(ILOSC_M of the MAG line is ('.*'), but a MAG line is written only for a stock above zero)"),
       "ILOSC_M w wierszu MAG to $1, a wiersz MAG zapisuje się tylko dla stanu powyżej zera"},
      {std::regex(R"((\w+) of the BIZ line is ('.*') but ILOSC_PAR is 0, so it must be 0\.000)"),
       "$1 w wierszu BIZ to $2, a ILOSC_PAR wynosi 0, więc musi być 0.000"},
      {std::regex(
           R"(ILOSC_SRPLU of the BIZ line is (\S+) but (\d+) SPR lines over ILOSC_PAR (\d+) make (\S+)( or (\S+))?( \(or 0\.000 when the average is not exported\))?)"),
       nullptr,
       [](const std::smatch& m) -> std::optional<std::string> {
         // Groups 5 to 7 are optional. Group 5 is the whole " or X" and group 6 only its number,
         // so group 6 is the one used. An unmatched group reads as an empty string, hence the
         // tests of `matched`, without which a bare " lub " would be left. For 5 SPR lines over
         // ILOSC_PAR 16 the quotient is 0.3125, so a message ending in "make 0.312 or 0.313"
         // becomes "daje 0.312 lub 0.313".
         return "ILOSC_SRPLU w wierszu BIZ to " + m[1].str() + ", a wierszy SPR: " + m[2].str() + " na ILOSC_PAR " +
                m[3].str() + " daje " + m[4].str() + (m[6].matched ? " lub " + m[6].str() : "") +
                (m[7].matched ? " (lub 0.000, gdy średnia nie jest eksportowana)" : "");
       }},
      {std::regex(R"(WART_Z_CZ of the BIZ line is (\S+) but the ZAK lines add up to (\S+))"),
       "WART_Z_CZ w wierszu BIZ to $1, a wiersze ZAK dają razem $2"},
      {std::regex(R"(CENA_S of the SPR line is (\S+) but ILOSC_PAR is 0: a row without sale positions has no price)"),
       "CENA_S w wierszu SPR to $1, a ILOSC_PAR wynosi 0: wiersz bez pozycji sprzedaży nie ma ceny"},
      {std::regex(R"((\w+) of the (\w+) line is ('.*'), not (.+))"), nullptr,
       [](const std::smatch& m) -> std::optional<std::string> {
         // The part after ", not " is itself an English phrase and is looked up separately. In
         // "KOD_JM of the TOW line is '9', not a unit code 1 to 6" it is "a unit code 1 to 6",
         // which gives "a powinno być: kod jednostki od 1 do 6". The group for the value is
         // greedy, so a quote mark inside the value does not end it early.
         const std::optional<std::string> form = PolishForm(m[4]);
         // Gives up on the whole message, which InLanguage then shows in English. A new field form
         // therefore needs an entry in PolishForm to appear in Polish.
         if (!form) return std::nullopt;
         return m[1].str() + " w wierszu " + m[2].str() + " to " + m[3].str() + ", a powinno być: " + *form;
       }},
      // The lines together.
      {std::regex(R"(a second SPR line for ID_TOW (\S+))"), "drugi wiersz SPR dla ID_TOW $1"},
      {std::regex(R"(a second ZAK line for NIP ('.*') and ID_TOW (\S+))"), "drugi wiersz ZAK dla NIP $1 i ID_TOW $2"},
      {std::regex(R"(a (TOW|MAG) line for ID_TOW (\S+), which has neither an SPR nor a ZAK line)"),
       "wiersz $1 dla ID_TOW $2, dla którego nie ma ani wiersza SPR, ani wiersza ZAK"},
      {std::regex(R"(a MAG line for ID_TOW (\S+) and EAN (\S+) without a TOW line of the same product)"),
       "wiersz MAG dla ID_TOW $1 i EAN $2 bez wiersza TOW tego samego towaru"},
      {std::regex(
           R"(the MAG line for ID_TOW (\S+) comes after the one for (\S+) \(line (\d+)\), though its TOW line comes first: MAG lines follow the order of the TOW lines)"),
       "wiersz MAG dla ID_TOW $1 stoi po wierszu dla $2 (wiersz $3), choć jego wiersz TOW jest wcześniej: wiersze MAG "
       "idą w kolejności wierszy TOW"},
      {std::regex(
           R"(an SPR line with sale positions after the line (\d+) without any: rows of the sales documents come first)"),
       "wiersz SPR z pozycjami sprzedaży po wierszu $1, który ich nie ma: wiersze dokumentów sprzedaży idą pierwsze"},
  };
  return rules;
}

// Returned by CheckListIn in place of CheckList(), with nothing here to compare the two, so a
// check added to one has to be added to the other by hand. The parentheses mark entries whose text
// runs over two literals: these join into one string, and a comma between them would make two list
// items.
const std::vector<std::string> kPolishChecks = {
    "plik nie jest pusty, nie ma znacznika kolejności bajtów (BOM) ani bajtu NUL",
    "każdy wiersz, także ostatni, kończy się znakami CR LF (plik ucięty nie ma końca wiersza)",
    "sześć sekcji INFO, TOW, ZAK, SPR, MAG, BIZ idzie w tej kolejności, każda ze swoim dokładnym wierszem nagłówka",
    "INFO i BIZ mają po jednym wierszu danych; innych rodzajów wierszy nie ma",
    "każdy wiersz danych kończy się znakiem '|' i ma tyle pól, ile jego sekcja",
    ("liczby są zapisane tak, jak je piszą moduły: liczniki i identyfikatory dziesiętnie bez znaku i zer na początku, "
     "kwoty z dokładnie trzema cyframi po kropce, NR_GR z co najmniej czterema cyframi"),
    "pola EAN mają 14 cyfr",
    "DATA_DANYCH to dzień RRRR-MM-DD; DATA_GENER_S i DATA_GENER_Z to czasy RRRR-MM-DD:GG:MM:SS",
    "DATA_DANYCH jest przed dniem DATA_GENER_S",
    "DATA_GENER_S nie jest po DATA_GENER_Z, poza godziną, którą powtarza zegar cofnięty na czas zimowy",
    "WERSJA to 1.5.714.2054p, KOD_ZRODLA to QRN, KOD_SKLEPU ma sześć lub siedem znaków",
    "NAZWA_PLIKU to QTRW_<kod sklepu>_TW0001_<RRRRMMDD>_<GGMMSS> z prawdziwym dniem i czasem",
    "ostrzeżenie, przy którym plik pozostaje cały: kod sklepu w nazwie pliku nie jest równy KOD_SKLEPU",
    "DANE_EXP ma dziewięć flag; IL_BIZ wynosi 1 dokładnie wtedy, gdy jedna z sześciu flag BIZ jest włączona",
    ("pola tekstowe mieszczą się w swoim miejscu: PLU 7, NAZWA 40, NAZWA_GR 32, PKWIU 20, NIP 14 (bez '-'), "
     "OS_NAME 99, SCIEZKA_EXP 259"),
    "OS_NAME nie jest puste",
    "KOD_JM to 1 do 6; ST_VAT i NR_GR mieszczą się w zakresie, który piszą moduły",
    "wiersze TOW są poprawnym UTF-8 bez znaków powyżej U+FFFF",
    "IL_TOW, IL_ZAK, IL_SPR i IL_MAG są równe liczbie wierszy TOW, ZAK, SPR i MAG",
    "nazwa pliku to NAZWA_PLIKU z \".DAT\"; dni w NAZWA_PLIKU i w nazwie pliku to DATA_DANYCH",
    "pola, które DANE_EXP wyłącza, są zapisane jako zera (ceny SPR, ilość i wartość MAG, pola BIZ)",
    "ilości MAG są powyżej zera (nigdy ujemne, gdy ilość nie jest eksportowana)",
    "przy ILOSC_PAR 0 (i włączonym dziennaIloscParag) obie średnie BIZ to 0.000",
    ("ILOSC_SRPLU to liczba wierszy SPR podzielona przez ILOSC_PAR, do trzech miejsc po kropce, dokładna połowa "
     "w dowolną stronę"),
    "wartość zakupu WART_Z_CZ w BIZ to suma wartości ZAK, z dokładnością do ich zaokrągleń",
    "żadne dwa wiersze SPR nie mają tego samego ID_TOW; żadne dwa wiersze ZAK tego samego NIP i ID_TOW",
    ("każdy wiersz TOW i MAG jest dla towaru z wierszem SPR lub ZAK; każdy wiersz MAG ma wiersz TOW tego samego "
     "ID_TOW i EAN"),
    "wiersze MAG idą w kolejności swoich wierszy TOW",
    "wiersz SPR z ILOSC_PAR 0 ma CENA_S 0.000 i stoi po wszystkich wierszach SPR z pozycjami sprzedaży",
};

// Filled by position, so the order has to follow the members of ProgramTexts. The entries are all
// plain strings, which means that two swapped lines still compile and simply show up in the wrong
// place.
const ProgramTexts kEnglishTexts = {
    "whole",
    "whole, but see the warning",
    "warning",
    "more findings not listed",
    "day",
    "shop",
    "veldra-check: checks that KDW export files (.DAT) are whole and well formed",
    "export files to check",
    "also print each file's day, shop code, rows per section and BIZ totals",
    "print the reports as JSON (messages in English) instead of text",
    "the language of the messages: pl (Polish) or en (English)",
    "Exit status: 0 every file is whole, 1 a file is not, 2 a usage error or a failure of the checker.",
    "Checks, per file:",
    "an unknown failure",
    "print this help and exit",
    "Usage",
    "Positionals",
    "Options",
    "REQUIRED",
};

// Has to keep the same order as kEnglishTexts, entry for entry, since callers read the same member
// whichever table TextsIn returns.
const ProgramTexts kPolishTexts = {
    "cały",
    "cały, ale zobacz ostrzeżenie",
    "ostrzeżenie",
    "dalszych uwag nie wypisano",
    "dzień",
    "sklep",
    "kdw-check: sprawdza, czy pliki eksportu do KDW (.DAT) są całe i poprawnie zbudowane",
    "pliki eksportu do sprawdzenia",
    "wypisz też dla każdego pliku dzień, kod sklepu, liczby wierszy sekcji i sumy BIZ",
    "wypisz wyniki w JSON (komunikaty po angielsku) zamiast tekstu",
    "język komunikatów: pl (polski) lub en (angielski)",
    "Kod wyjścia: 0 każdy plik jest cały, 1 któryś plik nie jest, 2 błąd wywołania lub awaria programu.",
    "Sprawdzane w każdym pliku:",
    "nieznana awaria",
    "wypisz tę pomoc i zakończ",
    "Użycie",
    "Argumenty",
    "Opcje",
    "WYMAGANE",
};

}  // namespace

// The comparison is exact and case-sensitive, so "PL" or an empty name gives nullopt and the
// caller decides what to do. The accepted codes are also spelled out in the help text of both
// tables, which a further language would have to extend.
std::optional<Language> LanguageNamed(std::string_view name) {
  if (name == "pl") return Language::kPolish;
  if (name == "en") return Language::kEnglish;
  return std::nullopt;
}

// Returns nullopt when no Polish wording is known, so a caller can tell that apart from a
// successful translation; InLanguage hides the difference.
std::optional<std::string> Translated(std::string_view message, Language language) {
  // Findings are made in English, so they are returned as they are, before any pattern is compiled
  // or tried.
  if (language == Language::kEnglish) return std::string(message);
  // std::regex_match with an smatch works on a std::string, not on a string_view, and the match
  // keeps iterators into it. The copy therefore has to be a named variable that outlives every use
  // of `match`.
  const std::string text(message);
  std::smatch match;
  for (const Rule& rule : PolishRules()) {
    if (!std::regex_match(text, match, rule.pattern)) continue;
    // Tested before `polish`, which is a null pointer in these rules. The result is final even
    // when it is nullopt: later rules are not tried.
    if (rule.reword != nullptr) return rule.reword(match);
    // Puts the captured values in place of $1, $2 and so on: "a second SPR line for ID_TOW 17"
    // becomes "drugi wiersz SPR dla ID_TOW 17".
    return match.format(rule.polish);
  }
  return std::nullopt;
}

// Falls back to the English message when there is no translation, so a finding is still shown, in
// the wrong language rather than not at all.
std::string InLanguage(std::string_view message, Language language) {
  return Translated(message, language).value_or(std::string(message));
}

// Any language other than Polish gets the English list. Both lists are returned by reference,
// without a copy.
const std::vector<std::string>& CheckListIn(Language language) {
  return language == Language::kPolish ? kPolishChecks : CheckList();
}

// As in CheckListIn, English is the default, so a value added to Language would get the English
// texts until it has a case of its own here.
const ProgramTexts& TextsIn(Language language) { return language == Language::kPolish ? kPolishTexts : kEnglishTexts; }

}  // namespace veldra::check
