#!/usr/bin/env python3
"""Writes a module's version record.

Layout (little-endian): magic "LMVVERS1", four u16 file-version numbers, four
u16 product-version numbers, u16 language of the string table, u16 code page
(1200: UTF-16LE), u16 string count, then per string a u16 key length, the key
in UTF-16LE, a u16 value length and the value in UTF-16LE (lengths in units).

usage: make_version_record.py OUTPUT A.B.C.D LANGUAGE KEY=VALUE...
"""
import struct
import sys


def utf16(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    out_path, version, language = sys.argv[1], sys.argv[2], int(sys.argv[3], 0)
    numbers = [int(n) for n in version.split(".")]
    if len(numbers) != 4 or any(not 0 <= n < 0x10000 for n in numbers):
        sys.exit("version must be four numbers A.B.C.D")
    strings = []
    for arg in sys.argv[4:]:
        key, sep, value = arg.partition("=")
        if not sep:
            sys.exit(f"bad string {arg!r}, expected KEY=VALUE")
        strings.append((key, value))
    record = b"LMVVERS1" + struct.pack("<4H4HHHH", *numbers, *numbers, language, 1200, len(strings))
    for key, value in strings:
        record += utf16(key) + utf16(value)
    with open(out_path, "wb") as out:
        out.write(record)


if __name__ == "__main__":
    main()
