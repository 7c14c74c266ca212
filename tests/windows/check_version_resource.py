#!/usr/bin/env python3
"""The version resource of kdwexport.dll, as Windows reads it for the file's
Properties -> Details.

  check_version_resource.py DLL             prints the resource's fields
  check_version_resource.py DLL VERSION     checks them against the module's
                                            version (its WERSJA, such as 1.5.714.2054p)
"""
import re
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


def sections_of(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe : pe + 4] != b"PE\0\0":
        sys.exit("no PE image")
    count, optional_size = struct.unpack_from("<2xH12xH", image, pe + 4)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x10B:
        sys.exit("not a 32-bit image")
    resource_rva, resource_size = struct.unpack_from("<II", image, optional + 96 + 8 * 2)
    table = optional + optional_size
    sections = [struct.unpack_from("<8xIIII", image, table + 40 * i) for i in range(count)]
    return resource_rva, resource_size, sections


def offset_of(rva, sections):
    for _, address, raw_size, raw_offset in sections:
        if address <= rva < address + raw_size:
            return raw_offset + rva - address
    sys.exit(f"address {rva:#x} lies in no section")


def version_block(image):
    """The bytes of the first RT_VERSION resource."""
    rva, size, sections = sections_of(image)
    if size == 0:
        sys.exit("the image has no resources")
    base = offset_of(rva, sections)

    def entries(directory):
        names, ids = struct.unpack_from("<12xHH", image, base + directory)
        for i in range(names + ids):
            yield struct.unpack_from("<II", image, base + directory + 16 + 8 * i)

    for ident, target in entries(0):
        if ident != RT_VERSION:
            continue
        node = target
        while node & 0x80000000:  # a directory: name, then language
            node = next(entries(node & 0x7FFFFFFF))[1]
        data_rva, data_size = struct.unpack_from("<II", image, base + node)
        start = offset_of(data_rva, sections)
        return image[start : start + data_size]
    sys.exit("the image has no version resource")


def parse_block(data, at=0):
    """(key, value, children, end) of the block at `at`: value is the fixed
    info's bytes, a text, or the raw words of a binary value."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end : key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6 : key_end].decode("utf-16-le")
    pos = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, value_length counts characters with the terminator
        value = data[pos : pos + 2 * value_length].decode("utf-16-le").rstrip("\0")
        pos += 2 * value_length
    else:
        value = data[pos : pos + value_length]
        pos += value_length
    children = []
    pos = (pos + 3) & ~3
    while pos < end:
        child = parse_block(data, pos)
        children.append(child)
        pos = (child[3] + 3) & ~3
    return key, value, children, end


def fields(path):
    with open(path, "rb") as f:
        image = f.read()
    key, fixed, children, _ = parse_block(version_block(image))
    if key != "VS_VERSION_INFO":
        sys.exit(f"the version resource starts with {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    if signature != FIXED_SIGNATURE:
        sys.exit("the version resource has no fixed file info")
    found = {
        "fixed FileVersion": f"{file_ms >> 16}.{file_ms & 0xFFFF}.{file_ls >> 16}.{file_ls & 0xFFFF}",
        "fixed ProductVersion": f"{product_ms >> 16}.{product_ms & 0xFFFF}.{product_ls >> 16}.{product_ls & 0xFFFF}",
    }
    for name, _, tables, _ in children:
        if name == "StringFileInfo":
            for language, _, strings, _ in tables:
                found["StringTable"] = language
                for string_key, text, _, _ in strings:
                    found[string_key] = text
        elif name == "VarFileInfo":
            for var_key, words, _, _ in tables:
                found[var_key] = " ".join(f"{w:#06x}" for w in struct.unpack(f"<{len(words) // 2}H", words))
    return found


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__)
        return 2
    found = fields(argv[1])
    if len(argv) == 2:
        for key, value in found.items():
            print(f"{key}: {value}")
        return 0
    version = argv[2]
    numbers = re.match(r"(\d+)\.(\d+)\.(\d+)\.(\d+)", version)
    expected = {
        "fixed FileVersion": ".".join(numbers.groups()),
        "fixed ProductVersion": ".".join(numbers.groups()),
        "StringTable": "041504E2",
        "CompanyName": "Korvalen",
        "FileVersion": version,
        "OriginalFilename": "kdwexport.dll",
        "ProductName": "Eksport do KDW Korvalen",
        "Translation": "0x0415 0x04e2",
    }
    failures = [f"{k}: {found.get(k)!r}, expected {v!r}" for k, v in expected.items() if found.get(k) != v]
    if not found.get("ProductVersion", "").startswith(version):
        failures.append(f"ProductVersion: {found.get('ProductVersion')!r} does not start with {version!r}")
    description = found.get("FileDescription", "")
    if "ł" not in description or "KDW" not in description:
        failures.append(f"FileDescription: {description!r} is not the Polish description")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
