#!/usr/bin/env python3
"""Draws the images of leafpack from leafpack/images.txt.

usage: make_images.py TABLE OUTPUT_FOLDER
Writes OUTPUT_FOLDER/<folder>/<file name> for every row (folder "." is the
output folder itself). Only the standard library is used: PNG through zlib,
GIF through our own LZW coder, baseline JPEG with flat 8x8 blocks, BMP.
"""
import math
import os
import struct
import sys
import zlib


def hex_rgb(text):
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# Pictures: a function (x, y, frame) -> (r, g, b, a).

def picture(look, w, h):
    kind, _, arg = look.partition(":")
    blue, light, grey, orange = (0x3a, 0x7b, 0xc8), (0xf4, 0xf7, 0xfb), (0x99, 0x99, 0x99), (0xf0, 0x8a, 0x24)
    if kind == "theme":
        base = hex_rgb(arg)
        dark = mix(base, (0, 0, 0), 0.08)

        def f(x, y, _):
            wave = 0.5 + 0.5 * math.sin(x / 37.0 + y / 19.0)
            return mix(base, dark, wave * (1 - y / h)) + (255,)
        return f
    if kind == "band":
        return lambda x, y, _: mix(light, (0xd9, 0xe3, 0xee), y / max(h - 1, 1)) + (255,)
    if kind == "line":
        return lambda x, y, _: (grey if (x + y) % 2 == 0 else light) + (255,)
    if kind == "spinner":
        cx, cy, r = (w - 1) / 2, (h - 1) / 2, min(w, h) / 2 - 1

        def f(x, y, frame):
            if w > 3 * h:  # a bar: a moving block
                lit = (x // max(h, 1) + 8 - frame) % 8 < 2
                return (blue if lit else (0xdd, 0xe6, 0xf0)) + (255,)
            d = math.hypot(x - cx, y - cy)
            if d > r or d < r * 0.45:
                return (255, 255, 255, 0)
            angle = (math.atan2(y - cy, x - cx) / (2 * math.pi) + 1) % 1
            step = (int(angle * 8) + 8 - frame) % 8
            return mix(blue, (0xe4, 0xec, 0xf5), step / 7) + (255,)
        return f
    if kind == "button":
        def f(x, y, _):
            edge = x in (0, w - 1) or y in (0, h - 1)
            return ((0x2a, 0x5a, 0x99) if edge else mix((0x6f, 0xa8, 0xe8), blue, y / h)) + (255,)
        return f
    if kind == "label":
        return lambda x, y, _: (orange if (x // 6 + y // 6) % 3 == 0 else light) + (255,)
    if kind == "icon":
        cx, cy, r = (w - 1) / 2, (h - 1) / 2, min(w, h) / 2

        def f(x, y, _):
            inside = math.hypot(x - cx, y - cy) <= r
            cross = abs((x - cx) - (y - cy)) < 1.2 or abs((x - cx) + (y - cy)) < 1.2
            if not inside:
                return (255, 255, 255, 0)
            return ((255, 255, 255) if cross else orange) + (255,)
        return f
    if kind == "star":
        def f(x, y, _):
            cell = x % 16 - 7.5, y % 16 - 7.5
            ang = math.atan2(cell[1], cell[0])
            radius = 4 + 3.5 * abs(math.cos(2.5 * ang))
            on = math.hypot(*cell) <= radius
            colour = (0xff, 0xb4, 0x00) if y < 16 else (0xcc, 0xcc, 0xcc)
            return (colour + (255,)) if on else (255, 255, 255, 0)
        return f
    if kind == "arrow":
        def f(x, y, _):
            half = (w - 1) / 2
            on = abs(x - half) <= (h - y) * half / h
            return (grey + (255,)) if on else (255, 255, 255, 0)
        return f
    if kind == "frame":
        return lambda x, y, _: ((0xcc, 0xcc, 0xcc, 255) if x < 3 or y < 3 or x >= w - 3 or y >= h - 3
                                else (255, 255, 255, 0))
    if kind == "shadow":
        return lambda x, y, _: (0, 0, 0, int(90 * (1 - y / h)))
    if kind == "numbers":
        # Ten ranking places per 380-pixel cell: coloured discs, top three warm.
        def f(x, y, _):
            place, row = divmod(y, 38)
            colour = (0xe5, 0x3d, 0x2f) if place % 10 < 3 else (0x8f, 0xa4, 0xbd)
            on = math.hypot(x - 26, row - 19) <= 14
            return (colour + (255,)) if on else (255, 255, 255, 0)
        return f
    if kind == "cover":
        return lambda x, y, _: mix((0x2b, 0x4c, 0x7e), (0xd8, 0x9b, 0x3a), (x + y) / (w + h)) + (255,)
    if kind == "logo":
        return lambda x, y, _: mix((0x1d, 0x6f, 0x42), (0xe9, 0xf5, 0xe1), abs(x - w / 2) / w * 2) + (255,)
    sys.exit(f"unknown look {look}")


def pixels(f, w, h, frame=0):
    return [[f(x, y, frame) for x in range(w)] for y in range(h)]


# PNG --------------------------------------------------------------------

def png(rows, w, h):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# GIF --------------------------------------------------------------------

def quantise(frames):
    """Palette of at most 255 colours plus index 255 for transparency."""
    counts = {}
    for rows in frames:
        for row in rows:
            for p in row:
                if p[3] >= 128:
                    key = (p[0] >> 3, p[1] >> 3, p[2] >> 3)
                    counts[key] = counts.get(key, 0) + 1
    keys = sorted(counts, key=lambda k: -counts[k])[:255]
    palette = [tuple((c << 3) | 4 for c in k) for k in keys] or [(0, 0, 0)]
    cache = {}

    def index(p):
        if p[3] < 128:
            return 255
        key = (p[0] >> 3, p[1] >> 3, p[2] >> 3)
        if key not in cache:
            cache[key] = min(range(len(palette)),
                             key=lambda i: sum((palette[i][c] - (key[c] << 3)) ** 2 for c in range(3)))
        return cache[key]
    return palette, index


def lzw(indices, min_size=8):
    clear, end = 1 << min_size, (1 << min_size) + 1
    out, bits, nbits = bytearray(), 0, 0
    size = min_size + 1

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    table = {(i,): i for i in range(clear)}
    next_code = end + 1
    emit(clear)
    current = ()
    for value in indices:
        candidate = current + (value,)
        if candidate in table:
            current = candidate
            continue
        emit(table[current])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code - 1 == (1 << size) and size < 12:
                size += 1
        else:
            emit(clear)
            table = {(i,): i for i in range(clear)}
            next_code = end + 1
            size = min_size + 1
        current = (value,)
    if current:
        emit(table[current])
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray([min_size])
    for i in range(0, len(out), 255):
        piece = out[i:i + 255]
        blocks += bytes([len(piece)]) + piece
    return bytes(blocks + b"\0")


def gif(frames, w, h):
    palette, index = quantise(frames)
    palette = (palette + [(0, 0, 0)] * 256)[:256]
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF7, 0, 0))
    data += bytes(c for p in palette for c in p)
    if len(frames) > 1:
        data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for rows in frames:
        data += b"\x21\xf9\x04" + struct.pack("<BHBB", 0x09, 10, 255, 0)
        data += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        data += lzw([index(p) for row in rows for p in row])
    return bytes(data + b"\x3b")


# JPEG (baseline, every 8x8 block one flat colour: DC coefficients only) ---

DC_LUM = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHR = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_EOB = ([0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], [0x00])  # one code: EOB


def huffman_codes(table):
    counts, symbols = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


def jpeg(rows, w, h):
    bw, bh = (w + 7) // 8, (h + 7) // 8
    comps = []
    for by in range(bh):
        for bx in range(bw):
            acc, n = [0.0, 0.0, 0.0], 0
            for y in range(by * 8, min(h, by * 8 + 8)):
                for x in range(bx * 8, min(w, bx * 8 + 8)):
                    r, g, b, _ = rows[y][x]
                    acc[0] += 0.299 * r + 0.587 * g + 0.114 * b
                    acc[1] += -0.1687 * r - 0.3313 * g + 0.5 * b + 128
                    acc[2] += 0.5 * r - 0.4187 * g - 0.0813 * b + 128
                    n += 1
            comps.append([a / n for a in acc])
    codes = [huffman_codes(DC_LUM), huffman_codes(DC_CHR)]
    eob = huffman_codes(AC_EOB)[0]
    out, bits, nbits = bytearray(), 0, 0

    def put(value, length):
        nonlocal bits, nbits
        for i in range(length - 1, -1, -1):
            bits = (bits << 1) | ((value >> i) & 1)
            nbits += 1
            if nbits == 8:
                out.append(bits)
                if bits == 0xFF:
                    out.append(0)
                bits, nbits = 0, 0
    previous = [0, 0, 0]
    for block in comps:
        for c in range(3):
            # Quantiser 1: the DC coefficient of a flat block is 8 * (value - 128).
            dc = int(round(8 * (block[c] - 128)))
            diff = dc - previous[c]
            previous[c] = dc
            size = abs(diff).bit_length()
            code, length = codes[0 if c == 0 else 1][size]
            put(code, length)
            if size:
                put(diff if diff > 0 else diff + (1 << size) - 1, size)
            put(*eob)
    if nbits:
        put((1 << (8 - nbits)) - 1, 8 - nbits)

    def segment(marker, payload):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload

    def dht(cls, ident, table):
        return bytes([(cls << 4) | ident]) + bytes(table[0]) + bytes(table[1])
    data = b"\xff\xd8" + segment(0xE0, b"JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    data += segment(0xDB, b"\x00" + b"\x01" * 64) + segment(0xDB, b"\x01" + b"\x01" * 64)
    data += segment(0xC0, struct.pack(">BHHB", 8, h, w, 3) + b"\x01\x11\x00\x02\x11\x01\x03\x11\x01")
    data += segment(0xC4, dht(0, 0, DC_LUM) + dht(0, 1, DC_CHR) + dht(1, 0, AC_EOB) + dht(1, 1, AC_EOB))
    data += segment(0xDA, b"\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00")
    return data + bytes(out) + b"\xff\xd9"


# BMP --------------------------------------------------------------------

def bmp(rows, w, h):
    stride = (w * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(rows):
        line = bytes(c for p in row for c in (p[2], p[1], p[0]))
        body += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    table, outdir = sys.argv[1], sys.argv[2]
    with open(table, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    for _id, folder, name, fmt, w, h, look in rows:
        w, h = int(w), int(h)
        f = picture(look, w, h)
        if fmt == "gif":
            frame_count = 8 if look == "spinner" else 1
            data = gif([pixels(f, w, h, k) for k in range(frame_count)], w, h)
        elif fmt == "png":
            data = png(pixels(f, w, h), w, h)
        elif fmt == "jpeg":
            data = jpeg(pixels(f, w, h), w, h)
        elif fmt == "bmp":
            data = bmp(pixels(f, w, h), w, h)
        else:
            sys.exit(f"unknown format {fmt}")
        path = os.path.join(outdir, name) if folder == "." else os.path.join(outdir, folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
