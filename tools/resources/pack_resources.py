#!/usr/bin/env python3
"""Packs the resources listed in a manifest into one resource table blob.

Manifest lines: TYPE ID LANGUAGE PATH, separated by tabs. TYPE is a decimal
number (a numeric resource type) or a name (a named type such as CSS).
Blank lines and lines starting with # are ignored.

Blob layout (little-endian, offsets from the start of the blob):
  header  : magic "LMVRSRC1", u32 entry count, u32 total size
  entries : u16 type number (0 for a named type), u16 id, u16 language,
            u16 type-name length, u32 type-name offset, u32 data offset,
            u32 data size, u32 reserved (0)
  then the type names (ASCII) and the data, each data block 8-aligned.
"""
import struct
import sys

MAGIC = b"LMVRSRC1"
HEADER = struct.Struct("<8sII")
ENTRY = struct.Struct("<HHHHIIII")


def read_manifest(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split("\t")
            if len(parts) != 4:
                sys.exit(f"{path}:{number}: expected TYPE ID LANGUAGE PATH")
            rtype, rid, lang, file_path = parts
            if rtype.isdigit():
                type_number, type_name = int(rtype), b""
                if not 0 < type_number < 0x10000:
                    sys.exit(f"{path}:{number}: bad type number {rtype}")
            else:
                type_number, type_name = 0, rtype.encode("ascii")
            rid, lang = int(rid), int(lang)
            if not 0 < rid < 0x10000 or not 0 <= lang < 0x10000:
                sys.exit(f"{path}:{number}: bad id or language")
            with open(file_path, "rb") as data_file:
                data = data_file.read()
            key = (type_number, type_name, rid)
            if any((e[0], e[1], e[2]) == key for e in entries):
                sys.exit(f"{path}:{number}: duplicate resource {rtype} {rid}")
            entries.append((type_number, type_name, rid, lang, data))
    return entries


def pack(entries):
    offset = HEADER.size + ENTRY.size * len(entries)
    names = bytearray()
    name_offsets = []
    for e in entries:
        name_offsets.append(offset + len(names))
        names += e[1]
    offset += len(names)
    table = bytearray()
    blobs = bytearray()
    for e, name_offset in zip(entries, name_offsets):
        pad = (-(offset + len(blobs))) % 8
        blobs += b"\0" * pad
        data_offset = offset + len(blobs)
        blobs += e[4]
        table += ENTRY.pack(e[0], e[2], e[3], len(e[1]), name_offset, data_offset, len(e[4]), 0)
    total = offset + len(blobs)
    return HEADER.pack(MAGIC, len(entries), total) + table + names + blobs


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pack_resources.py MANIFEST OUTPUT")
    blob = pack(read_manifest(sys.argv[1]))
    with open(sys.argv[2], "wb") as out:
        out.write(blob)


if __name__ == "__main__":
    main()
