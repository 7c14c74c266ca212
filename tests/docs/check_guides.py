#!/usr/bin/env python3
"""The operator's guides keep up with the module.

  check_guides.py messages TOP    every text the module shows is in both guides
  check_guides.py settings TOP    every KDW.ini key is in both guides, and in the
                                  sample KDW.ini with its default
  check_guides.py list TOP        prints the texts and keys found, for a writer

What counts as a text the module shows is found in the module's sources, not
kept in a list, so a new message cannot be left out of the guides:
  - every string argument of a call whose function's name says it shows or
    reports something (...Message..., ...Notice..., ...Box..., Show...,
    Report..., Warn..., Alert...), every named constant such a call is given,
    and what the std::string functions and text variables it is given are
    made of;
  - every text the module turns into the host's code page (MZ(...)), and every
    text with a letter outside ASCII: only texts for a person are either.
Adjacent literals are one text; a text built from pieces with values between
them is its pieces. The host's markup (byte 0x02, and byte 0x01 with the
command after it) is dropped, as the host shows the text; white space counts
as one blank, and a printf conversion (%s, %d, ...) stands for any text, so
a guide may show an example value or the conversion itself.
"""
import pathlib
import re
import sys

GUIDES = ("docs/pl/instrukcja.md", "docs/operator-guide.md")
SAMPLE = "docs/KDW.ini"
SHOWING_CALL = re.compile(r"(Message|Notice|Box|Show|Report|Warn|Alert)")
CONVERSION = re.compile(r"%[-+ #0]*(\*|\d+)?(\.(\*|\d+))?(hh|h|ll|l|z)?[diouxXeEfgGcs]")

# --- reading C++ sources ------------------------------------------------------

TOKEN = re.compile(
    r"""(?P<comment>//[^\n]*|/\*.*?\*/)
      | (?P<directive>^[ \t]*\#(?:\\\n|[^\n])*)
      | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
      | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
      | (?P<ident>[A-Za-z_]\w*)
      | (?P<number>\d[\w.']*)
      | (?P<space>\s+)
      | (?P<punct>::|.)""",
    re.VERBOSE | re.DOTALL | re.MULTILINE,
)


def decode_literal(token):
    body = token[token.index('"') + 1 : -1]
    out = bytearray()
    i = 0
    raw = body.encode("utf-8")
    simple = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8, "f": 12, "v": 11, "?": 63}
    while i < len(raw):
        c = raw[i]
        if c != 92:
            out.append(c)
            i += 1
            continue
        e = chr(raw[i + 1])
        if e == "x":
            j = i + 2
            while j < len(raw) and chr(raw[j]) in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(raw[i + 2 : j], 16) & 0xFF)
            i = j
        elif e in "01234567" and e != "0" or (e == "0" and i + 2 < len(raw) and chr(raw[i + 2]) in "01234567"):
            j = i + 1
            while j < len(raw) and j < i + 4 and chr(raw[j]) in "01234567":
                j += 1
            out.append(int(raw[i + 1 : j], 8) & 0xFF)
            i = j
        else:
            out.append(simple.get(e, ord(e)))
            i += 2
    return out.decode("utf-8", errors="replace")


class Source:
    """The tokens of one file: (kind, text, value) with strings decoded and
    adjacent literals joined into one."""

    def __init__(self, path, text):
        self.path = path
        self.tokens = []
        for m in TOKEN.finditer(text):
            kind = m.lastgroup
            if kind in ("comment", "directive", "space"):
                continue
            if kind == "string":
                value = decode_literal(m.group())
                if self.tokens and self.tokens[-1][0] == "string":
                    self.tokens[-1] = ("string", None, self.tokens[-1][2] + value)
                    continue
                self.tokens.append(("string", None, value))
            else:
                self.tokens.append((kind, m.group(), None))

    def text_at(self, i):
        """The text of the expression at token i: a string, or MZ(string)."""
        kind, text, value = self.tokens[i]
        if kind == "string":
            return value
        if text == "MZ" and self.tokens[i + 1][1] == "(" and self.tokens[i + 2][0] == "string":
            return self.tokens[i + 2][2]
        return None

    def closing(self, i):
        """Index of the parenthesis that closes the one at i."""
        depth = 0
        for j in range(i, len(self.tokens)):
            t = self.tokens[j][1]
            if t in ("(", "[", "{"):
                depth += 1
            elif t in (")", "]", "}"):
                depth -= 1
                if depth == 0:
                    return j
        return len(self.tokens) - 1

    def constants(self):
        """(index, name, text) of every `name = "..."` and `name[] = "..."`."""
        found = []
        for i, (kind, text, _) in enumerate(self.tokens):
            if kind != "ident":
                continue
            j = i + 1
            if self.tokens[j : j + 2] and [t[1] for t in self.tokens[j : j + 2]] == ["[", "]"]:
                j += 2
            if j < len(self.tokens) and self.tokens[j][1] == "=":
                value = self.text_at(j + 1)
                if value is not None:
                    found.append((i, text, value))
        return found

    def arguments(self, open_index):
        """The top-level arguments of the call whose '(' is at open_index, as
        token index ranges."""
        end = self.closing(open_index)
        args, start, depth = [], open_index + 1, 0
        for j in range(open_index + 1, end):
            t = self.tokens[j][1]
            if t in ("(", "[", "{"):
                depth += 1
            elif t in (")", "]", "}"):
                depth -= 1
            elif t == "," and depth == 0:
                args.append((start, j))
                start = j + 1
        if start < end:
            args.append((start, end))
        return args


def module_sources(top):
    for path in sorted((top / "module").rglob("*")):
        if path.suffix in (".cpp", ".h"):
            yield Source(path.relative_to(top), path.read_text(encoding="utf-8"))


def resolve(source, index, name, all_constants):
    """The text of constant `name` as seen at token `index`: the nearest
    definition before it in the same file, else the module's only one."""
    own = [v for i, n, v in all_constants[source.path] if n == name and i < index]
    if own:
        return own[-1]
    anywhere = {v for consts in all_constants.values() for _, n, v in consts if n == name}
    return anywhere.pop() if len(anywhere) == 1 else None


# --- the texts the module shows -------------------------------------------------


def strip_markup(text):
    """The text as the host shows it: 0x02 dropped, 0x01 dropped with the
    command of lower-case letters and digits after it and its closing 0x01."""
    text = text.replace("\x02", "")
    return re.sub(r"\x01(?:[a-z0-9]+\x01?)?", "", text)


def shown_form(text):
    return " ".join(strip_markup(text).split())


def is_text(shown):
    return re.search(r"[^\W\d_]", CONVERSION.sub("", shown)) is not None


def function_bodies(sources):
    """{name: [(source, first, last)]}: the body of every function of the
    module that returns a std::string, as token indexes of its braces."""
    bodies = {}
    for s in sources:
        toks = s.tokens
        for i, (kind, text, _) in enumerate(toks):
            if kind != "ident" or i + 1 >= len(toks) or toks[i + 1][1] != "(":
                continue
            # Only what makes a text: a function that returns a std::string.
            if i < 1 or toks[i - 1][1] != "string":
                continue
            j = s.closing(i + 1) + 1
            while j < len(toks) and toks[j][0] == "ident" and toks[j][1] in ("const", "noexcept", "override"):
                j += 1
            if j < len(toks) and toks[j][1] == "{":
                bodies.setdefault(text, []).append((s, j, s.closing(j)))
    return bodies


def shown_texts(top):
    """{shown text: first place} of every text the module shows."""
    sources = list(module_sources(top))
    all_constants = {s.path: s.constants() for s in sources}
    bodies = function_bodies(sources)
    found = {}

    def add(source, text, via=""):
        shown = shown_form(text)
        if is_text(shown):
            found.setdefault(shown, f"{source.path}{via}")

    def enclosing(source, index):
        best = None
        for ranges in bodies.values():
            for s, first, last in ranges:
                if s is source and first < index < last and (best is None or first > best[0]):
                    best = (first, last)
        return best

    def expand(s, start, end, depth, seen):
        """Every text the tokens start..end put into what is shown: their
        strings, the constants they name, and (depth allowing) what the
        module's functions they call and the variables they name are made of."""
        for j in range(start, end):
            k, t, v = s.tokens[j]
            if k == "string":
                add(s, v, "".join(f" <{n}>" for _, n in sorted(seen)))
                continue
            if k != "ident" or (j > start and s.tokens[j - 1][1] in (".", "->")):
                continue
            called = j + 1 < len(s.tokens) and s.tokens[j + 1][1] == "("
            named = None if called else resolve(s, j, t, all_constants)
            if named is not None:
                add(s, named)
            elif depth == 0 or (s.path, t) in seen:
                continue
            elif called and t == "MZ":
                continue
            elif called:
                for body in bodies.get(t, []):
                    expand(body[0], body[1], body[2], depth - 1, seen | {(s.path, t)})
            else:
                around = enclosing(s, j)
                if around is not None:
                    for first, last in assignments(s, t, around):
                        expand(s, first, last, depth - 1, seen | {(s.path, t)})

    def assignments(s, name, around):
        """The right-hand sides of `name = ...;` and `name += ...;` in a body,
        when `name` is a text there (a std::string or a char array)."""
        toks = s.tokens
        declared = any(
            toks[j][1] == name and (toks[j - 1][1] == "string" or (toks[j - 1][1] == "char" and toks[j + 1][1] == "["))
            for j in range(around[0], around[1])
        )
        if not declared:
            return
        for j in range(around[0], around[1]):
            if toks[j][1] != name or toks[j - 1][1] in (".", "->", "::"):
                continue
            if toks[j + 1][1] not in ("=", "+"):
                continue
            first = j + 2 if toks[j + 1][1] == "=" else j + 3
            if toks[j + 1][1] == "+" and toks[j + 2][1] != "=":
                continue
            last, depth = first, 0
            while last < around[1] and not (toks[last][1] == ";" and depth == 0):
                depth += toks[last][1] in ("(", "[", "{")
                depth -= toks[last][1] in (")", "]", "}")
                last += 1
            yield first, last

    for s in sources:
        for i, (kind, text, value) in enumerate(s.tokens):
            if kind == "string" and any(ord(c) > 127 for c in value):
                add(s, value)
            if kind != "ident" or i + 1 >= len(s.tokens) or s.tokens[i + 1][1] != "(":
                continue
            if text == "MZ" and s.tokens[i + 2][0] == "string":
                add(s, s.tokens[i + 2][2])
            if SHOWING_CALL.search(text) and not (i > 0 and s.tokens[i - 1][0] == "ident"):
                expand(s, i + 2, s.closing(i + 1), 2, frozenset())
    return found


def guide_pattern(shown):
    literal = CONVERSION.sub("\0", shown).split("\0")
    return re.compile(r".{0,200}?".join(re.escape(p) for p in literal), re.DOTALL)


def guide_text(top, guide):
    return " ".join((top / guide).read_text(encoding="utf-8").split())


# --- the settings ---------------------------------------------------------------


def settings_keys(top):
    """[(section, key, default or None)] of every key the module reads, in the
    order the sources name them."""
    keys = []
    sources = list(module_sources(top))
    all_constants = {s.path: s.constants() for s in sources}
    for s in sources:
        for i, (kind, text, _) in enumerate(s.tokens):
            if kind != "ident" or text not in ("ReadOrDefault", "ReadText", "WriteText"):
                continue
            if i + 1 >= len(s.tokens) or s.tokens[i + 1][1] != "(" or s.tokens[i - 1][1] in ("void", "bool"):
                continue
            args = s.arguments(i + 1)
            if len(args) < 3:
                continue

            def value_of(arg):
                start, end = arg
                v = s.text_at(start)
                if v is not None:
                    return v
                if end - start == 1 and s.tokens[start][0] == "ident":
                    return resolve(s, start, s.tokens[start][1], all_constants)
                if end - start == 1 and s.tokens[start][0] == "number":
                    return re.sub(r"[lLuU]+$", "", s.tokens[start][1])
                return None

            section, key = value_of(args[0]), value_of(args[1])
            if section is None or key is None:
                continue
            default = value_of(args[-1]) if text == "ReadOrDefault" else None
            if (section, key) not in [(a, b) for a, b, _ in keys]:
                keys.append((section, key, default))
            elif default is not None:
                keys = [(a, b, default if (a, b) == (section, key) else d) for a, b, d in keys]
    return keys


def sample_entries(top):
    """{(section, key): (value, commented)} of the sample KDW.ini."""
    entries, section = {}, None
    for line in (top / SAMPLE).read_text(encoding="utf-8").splitlines():
        m = re.fullmatch(r"\s*\[([^\]]+)\]\s*", line)
        if m:
            section = m.group(1)
            continue
        m = re.fullmatch(r"\s*(;\s*)?([A-Za-z_]\w*)=(.*)", line)
        if m and section:
            entries.setdefault((section, m.group(2)), (m.group(3), m.group(1) is not None))
    return entries


# --- the checks -----------------------------------------------------------------


def check_messages(top):
    texts = shown_texts(top)
    failures = 0
    for guide in GUIDES:
        if not (top / guide).is_file():
            print(f"{guide}: missing")
            failures += 1
            continue
        body = guide_text(top, guide)
        for shown, where in sorted(texts.items(), key=lambda kv: (kv[1], kv[0])):
            if not guide_pattern(shown).search(body):
                print(f"{guide}: lacks the text of {where}: {shown!r}")
                failures += 1
    if failures:
        print("Add each text, word for word, to both guides, with what it means and what to do.")
    return failures


def check_settings(top):
    keys = settings_keys(top)
    sample = sample_entries(top)
    failures = 0
    for guide in GUIDES:
        if not (top / guide).is_file():
            print(f"{guide}: missing")
            failures += 1
            continue
        body = (top / guide).read_text(encoding="utf-8")
        for section, key, _ in keys:
            if f"`{key}`" not in body or section not in body:
                print(f"{guide}: lacks the key `{key}` of section `{section}`")
                failures += 1
    for section, key, default in keys:
        entry = sample.get((section, key))
        if entry is None:
            print(f"{SAMPLE}: lacks [{section}] {key}")
            failures += 1
        elif default is not None and (entry[1] or entry[0] != default):
            print(f"{SAMPLE}: [{section}] {key} should stand as {key}={default}")
            failures += 1
        elif default is None and not entry[1]:
            print(f"{SAMPLE}: [{section}] {key} has no default and should stand commented out (;{key}=)")
            failures += 1
    for section, key in sample:
        if (section, key) not in [(a, b) for a, b, _ in keys]:
            print(f"{SAMPLE}: [{section}] {key} is not read by the module")
            failures += 1
    return failures


def main(argv):
    if len(argv) != 3 or argv[1] not in ("messages", "settings", "list"):
        print(__doc__)
        return 2
    top = pathlib.Path(argv[2])
    if argv[1] == "list":
        for shown, where in sorted(shown_texts(top).items(), key=lambda kv: (kv[1], kv[0])):
            print(f"{where}: {shown}")
        for section, key, default in settings_keys(top):
            print(f"[{section}] {key} = {default!r}")
        return 0
    failures = check_messages(top) if argv[1] == "messages" else check_settings(top)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
