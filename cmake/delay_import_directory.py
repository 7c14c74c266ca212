"""Fills in the delay-import directory entry of a PE image made by GNU ld.

GNU ld links the delay-import descriptors of dlltool's delay-import
libraries into the image but leaves the optional header's delay-import
directory entry empty; the system's delay-load helper does not need it, but
tools that list an image's imports (objdump -p, a dependency viewer) do.
This fills it with the descriptors' place: they lie side by side, and a
zero descriptor (the module's end mark) follows the last one.

Usage: delay_import_directory.py IMAGE
The image must still have its symbol table (strip it afterwards).
       delay_import_directory.py --list IMAGE
prints the image's delay-loaded imports, one library a line, with its
functions in name order.
"""

import struct
import sys

DESCRIPTOR_SIZE = 32
DELAY_IMPORT_ENTRY = 13
PREFIX = b"__DELAY_IMPORT_DESCRIPTOR_"


def main(path):
    with open(path, "rb") as f:
        image = bytearray(f.read())
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe : pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: no PE image")
    coff = pe + 4
    sections, symbol_table, symbol_count, optional_size = struct.unpack_from("<2xH4xII H", image, coff)
    optional = coff + 20
    if struct.unpack_from("<H", image, optional)[0] != 0x10B:
        sys.exit(f"{path}: not a 32-bit image")
    directories = optional + 96
    headers = optional + optional_size
    section = []  # (virtual address, virtual size, raw size, raw offset) by section number - 1
    for i in range(sections):
        size, address, raw_size, raw_offset = struct.unpack_from("<8xIIII", image, headers + 40 * i)
        section.append((address, size, raw_size, raw_offset))
    if symbol_table == 0:
        sys.exit(f"{path}: no symbol table (link unstripped, strip afterwards)")
    strings = symbol_table + 18 * symbol_count

    def name_of(entry):
        raw = image[entry : entry + 8]
        if raw[:4] == b"\0\0\0\0":
            start = strings + struct.unpack_from("<I", raw, 4)[0]
            return bytes(image[start : image.index(b"\0", start)])
        return bytes(raw).rstrip(b"\0")

    descriptors = []
    i = 0
    while i < symbol_count:
        entry = symbol_table + 18 * i
        value, number, _, _, aux = struct.unpack_from("<IhHBB", image, entry + 8)
        if number > 0 and name_of(entry).startswith(PREFIX):
            descriptors.append(section[number - 1][0] + value)
        i += 1 + aux
    if not descriptors:
        sys.exit(f"{path}: no delay-import descriptors")
    descriptors.sort()
    first = descriptors[0]
    for n, rva in enumerate(descriptors):
        if rva != first + n * DESCRIPTOR_SIZE:
            sys.exit(f"{path}: the delay-import descriptors do not lie side by side")

    def offset_of(rva):
        for address, size, raw_size, raw_offset in section:
            if address <= rva < address + min(size, raw_size):
                return raw_offset + rva - address
        sys.exit(f"{path}: address {rva:#x} is in no section")

    end = offset_of(first + len(descriptors) * DESCRIPTOR_SIZE)
    if any(image[end : end + DESCRIPTOR_SIZE]):
        sys.exit(f"{path}: no zero descriptor after the delay-import descriptors")
    struct.pack_into("<II", image, directories + 8 * DELAY_IMPORT_ENTRY, first,
                     (len(descriptors) + 1) * DESCRIPTOR_SIZE)
    with open(path, "wb") as f:
        f.write(image)


def list_imports(path):
    with open(path, "rb") as f:
        image = f.read()
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    coff = pe + 4
    sections, optional_size = struct.unpack_from("<H", image, coff + 2)[0], struct.unpack_from("<H", image, coff + 16)[0]
    optional = coff + 20
    first, size = struct.unpack_from("<II", image, optional + 96 + 8 * DELAY_IMPORT_ENTRY)
    headers = optional + optional_size
    section = [struct.unpack_from("<8xIIII", image, headers + 40 * i) for i in range(sections)]

    def offset_of(rva):
        for size_, address, raw_size, raw_offset in section:
            if address <= rva < address + min(size_, raw_size):
                return raw_offset + rva - address
        sys.exit(f"{path}: address {rva:#x} is in no section")

    def text_at(rva):
        start = offset_of(rva)
        return image[start : image.index(b"\0", start)].decode("ascii")

    for n in range(size // DESCRIPTOR_SIZE):
        fields = struct.unpack_from("<8I", image, offset_of(first) + DESCRIPTOR_SIZE * n)
        if not any(fields):
            break
        names, entry = [], offset_of(fields[4])
        while struct.unpack_from("<I", image, entry)[0]:
            names.append(text_at(struct.unpack_from("<I", image, entry)[0] + 2))
            entry += 4
        print(text_at(fields[1]), " ".join(sorted(names)))


if __name__ == "__main__":
    if sys.argv[1] == "--list":
        list_imports(sys.argv[2])
    else:
        main(sys.argv[1])
