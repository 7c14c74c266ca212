#!/usr/bin/env python3
"""Checks that the module's layers point one way.

The layers are the folders of module/, lowest first, in the order in which
module/CMakeLists.txt adds them. A file of a layer may include the headers of
its own layer and of the layers below it; the stand-in host and the tools may
include the host contract and nothing else of the module. Every include that
breaks this is named with its place, in words; the exit status is 1 when there
is one, 0 otherwise.
"""
import pathlib
import re
import sys

top = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
module = top / "module"
order = re.findall(r"^add_subdirectory\((\w+)\)", (module / "CMakeLists.txt").read_text(), re.M)
rank = {layer: i for i, layer in enumerate(order)}
include = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"', re.M)


def includes(path):
    text = path.read_text(errors="replace")
    for match in include.finditer(text):
        yield text.count("\n", 0, match.start()) + 1, match.group(1), match.group(0).strip()


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in (".h", ".cpp"))


faults = []
for layer in order:
    for path in sources(module / layer):
        for line, used, text in includes(path):
            if used in rank and rank[used] > rank[layer]:
                faults.append(f"{path.relative_to(top)}:{line}: {text}: the {layer} layer lies below {used} "
                              f"and may not use it")
for house in ("host", "tools"):
    for path in sources(top / house):
        for line, used, text in includes(path):
            if used in rank and used != "contract":
                faults.append(f"{path.relative_to(top)}:{line}: {text}: the {house} may use the module's host "
                              f"contract only, not its {used} layer")
            if used == "module":
                faults.append(f"{path.relative_to(top)}:{line}: {text}: the {house} may not reach into the module")

for fault in faults:
    print(fault)
if faults:
    print(f"{len(faults)} include(s) against the order of the layers: " + " < ".join(order))
    sys.exit(1)
print("The layers point one way: " + " < ".join(order))
