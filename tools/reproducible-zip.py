#!/usr/bin/env python3
"""Writes a zip whose bytes depend only on the files' names and contents.

Usage: reproducible-zip.py ZIP EPOCH FOLDER NAME

Packs FOLDER/NAME (a folder) as NAME/ and its files, in name order. Every
entry carries the time EPOCH (seconds since 1970, UTC; the zip format's
earliest time, 1980, when it is earlier), the same attributes and the same
compression, and nothing of the machine it was made on: no owner, no
permissions, no extra time fields.
"""
import os
import sys
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01 00:00:00 UTC


def entry(name, epoch, is_folder):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(max(epoch, ZIP_EARLIEST))[:6])
    info.create_system = 0  # MS-DOS attributes, which every Windows unpacker reads
    info.external_attr = 0x10 if is_folder else 0
    info.compress_type = zipfile.ZIP_STORED if is_folder else zipfile.ZIP_DEFLATED
    return info


def main(argv):
    if len(argv) != 5:
        print(__doc__)
        return 2
    target, epoch, folder, name = argv[1], int(argv[2]), argv[3], argv[4]
    root = os.path.join(folder, name)
    paths = []
    for parent, folders, files in os.walk(root):
        folders.sort()
        relative = os.path.relpath(parent, folder).replace(os.sep, "/")
        paths.append((relative + "/", None))
        paths.extend((f"{relative}/{f}", os.path.join(parent, f)) for f in sorted(files))
    with zipfile.ZipFile(target, "w") as archive:
        for member, path in paths:
            if path is None:
                archive.writestr(entry(member, epoch, True), b"")
                continue
            with open(path, "rb") as f:
                archive.writestr(entry(member, epoch, False), f.read(), compresslevel=9)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
