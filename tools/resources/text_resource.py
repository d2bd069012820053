#!/usr/bin/env python3
"""Copies a UTF-8 text file into the line-end and byte-order form a resource needs.

usage: text_resource.py INPUT OUTPUT [--crlf] [--bom] [--no-final-newline] [--cp936]

--cp936 writes the text in code page 936 instead of UTF-8.
"""
import sys


def main():
    args = sys.argv[1:]
    if len(args) < 2:
        sys.exit(__doc__)
    source, target, flags = args[0], args[1], set(args[2:])
    unknown = flags - {"--crlf", "--bom", "--no-final-newline", "--cp936"}
    if unknown:
        sys.exit(f"unknown option {sorted(unknown)[0]}")
    with open(source, "rb") as f:
        data = f.read()
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    data.decode("utf-8")  # refuse anything that is not UTF-8
    data = data.replace(b"\r\n", b"\n")
    if "--no-final-newline" in flags:
        data = data.rstrip(b"\n")
    if "--crlf" in flags:
        data = data.replace(b"\n", b"\r\n")
    if "--cp936" in flags:
        data = data.decode("utf-8").encode("gbk")
    if "--bom" in flags:
        data = b"\xef\xbb\xbf" + data
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
