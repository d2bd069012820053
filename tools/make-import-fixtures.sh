#!/usr/bin/env bash
# Makes the book files of tests/fixtures/import with outside tools: TXT files
# in each encoding (iconv), EPUB 2 and 3 by pandoc and an EPUB 3 by
# python3-ebooklib, PDFs by python3-reportlab (one encrypted by qpdf).
# Run from anywhere; the files are replaced. The tools write dates and random
# identifiers, so a new run gives new bytes with the same contents.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/fixtures/import
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian's python3, where python3-ebooklib and python3-reportlab live.
py=/usr/bin/python3

# ---- TXT: one text, CRLF line ends, in five encodings ----
"$py" - "$work/novel.txt" <<'EOF'
import sys
lines = []
for n in range(1, 181):
    lines.append("第%d行：天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。 <b>&amp; line %d" % (n, n))
open(sys.argv[1], "w", encoding="utf-8", newline="").write("\r\n".join(lines) + "\r\n")
EOF
cp "$work/novel.txt" "$out/utf8.txt"
{ printf '\xEF\xBB\xBF'; cat "$work/novel.txt"; } >"$out/utf8-bom.txt"
{ printf '\xFF\xFE'; iconv -f UTF-8 -t UTF-16LE "$work/novel.txt"; } >"$out/utf16le.txt"
{ printf '\xFE\xFF'; iconv -f UTF-8 -t UTF-16BE "$work/novel.txt"; } >"$out/utf16be.txt"
iconv -f UTF-8 -t GBK "$work/novel.txt" >"$out/gbk.txt"
# UTF-8 with three damaged bytes: still UTF-8, the damage shows as U+FFFD.
"$py" - "$work/novel.txt" "$out/utf8-damaged.txt" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
for at in (100, 5000, 9000):
    while data[at] < 0x80:
        at += 1
    data[at] = 0xFF
open(sys.argv[2], "wb").write(bytes(data))
EOF

# ---- EPUB by pandoc: OPF in a subfolder, pictures behind "../", navigation
# sources with fragments ----
"$py" - "$work/pic.png" <<'EOF'
import struct, sys, zlib
def png(width, height, rgb):
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png(8, 6, (200, 30, 30)))
EOF
cat >"$work/book.md" <<'EOF'
---
title: 山海经 Mountains
author: 佚名 Anonymous
description: 古代地理志 A book of mountains & seas.
subject: 地理
lang: zh-CN
---

# 第一章 南山经

南山经之首曰䧿山。其首曰招摇之山，临于西海之上。

![地图](pic.png)

# 第二章 西山经

西山经华山之首，曰钱来之山，其上多松。

<script>alert("pandoc keeps raw HTML")</script>

## 小节 Section

A nested heading: no chapter of its own.

# 第三章 北山经

北山经之首，曰单狐之山，多机木。
EOF
(cd "$work" && pandoc book.md -t epub3 -o pandoc-epub3.epub && pandoc book.md -t epub2 -o pandoc-epub2.epub)
cp "$work/pandoc-epub3.epub" "$work/pandoc-epub2.epub" "$out/"

# ---- EPUB by ebooklib: eleven chapters whose ids sort wrongly as text
# (chapter_10 before chapter_2), chapters and pictures in folders ----
"$py" - "$work/pic.png" "$out/ebooklib.epub" <<'EOF'
import sys
from ebooklib import epub
book = epub.EpubBook()
book.set_identifier("lumvel-fixture-ebooklib")
book.set_title("Eleven Chapters")
book.set_language("en")
book.add_author("Ebook Lib Writer")
book.add_metadata("DC", "description", "Chapters in spine order.")
book.add_metadata("DC", "type", "Fiction")
picture = epub.EpubItem(uid="pic", file_name="images/pic.png", media_type="image/png",
                        content=open(sys.argv[1], "rb").read())
book.add_item(picture)
chapters = []
for n in range(1, 12):
    c = epub.EpubHtml(uid="chapter_%d" % n, title="Chapter %d" % n,
                      file_name="text/chapter_%d.xhtml" % n, lang="en")
    body = "<h1>Chapter %d</h1><p>Text of chapter %d.</p>" % (n, n)
    if n == 2:
        body += '<p><img src="../images/pic.png" alt="pic"/></p>'
    c.content = body
    book.add_item(c)
    chapters.append(c)
book.toc = chapters
book.add_item(epub.EpubNcx())
book.add_item(epub.EpubNav())
book.spine = chapters
epub.write_epub(sys.argv[2], book)
EOF

# ---- PDF by reportlab ----
"$py" - "$work/pic.png" "$out" "$work/plain.pdf" <<'EOF'
import sys
from reportlab.lib.pagesizes import A5
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.cidfonts import UnicodeCIDFont
from reportlab.pdfgen import canvas
pic, out, plain = sys.argv[1], sys.argv[2], sys.argv[3]
pdfmetrics.registerFont(UnicodeCIDFont("STSong-Light"))

# Four pages with an outline naming pages 1 and 3 (and a nested entry for
# page 3 that must not win), an author, CJK text and markup characters.
c = canvas.Canvas(out + "/outline.pdf", pagesize=A5)
c.setAuthor("作者 Writer")
c.setTitle("Outline Book")
for n in range(1, 5):
    c.setFont("Helvetica", 14)
    c.drawString(60, 500, "Page %d: a < b & c > d" % n)
    c.setFont("STSong-Light", 14)
    c.drawString(60, 470, "第%d页 中文" % n)
    if n == 2:
        c.drawImage(pic, 60, 300, width=160, height=120)
    if n in (1, 3):
        c.bookmarkPage("p%d" % n)
        c.addOutlineEntry({1: "Opening 开篇", 3: "Third 第三"}[n], "p%d" % n, level=0)
        if n == 3:
            # A destination of its own: reportlab keys entries by it.
            c.bookmarkPage("nested")
            c.addOutlineEntry("Nested third", "nested", level=1)
    c.showPage()
c.save()

# Ten pages, no outline, no author.
c = canvas.Canvas(out + "/ten-pages.pdf", pagesize=A5)
for n in range(1, 11):
    c.setFont("Helvetica", 14)
    c.drawString(60, 500, "Plain page %d" % n)
    c.showPage()
c.save()

# 100 narrow pictures and a wide one on page 1; 99 narrow ones on page 2.
c = canvas.Canvas(out + "/many-images.pdf", pagesize=A5)
for count in (100, 99):
    for i in range(count):
        c.drawImage(pic, 20 + (i % 20) * 18, 40 + (i // 20) * 18, width=8, height=6)
    if count == 100:
        c.drawImage(pic, 20, 300, width=300, height=120)
    c.showPage()
c.save()

# The source of the encrypted copy.
c = canvas.Canvas(plain, pagesize=A5)
c.setFont("Helvetica", 14)
c.drawString(60, 500, "Secret page")
c.showPage()
c.save()
EOF
# Three pages under an outline that is one chain 70 entries deep: the
# entries 1 to 63 name page 1, entry 64 page 2, entries 65 to 70 page 3.
"$py" - "$out/deep-outline.pdf" <<'EOF'
import sys
from reportlab.lib.pagesizes import A6
from reportlab.pdfgen import canvas
c = canvas.Canvas(sys.argv[1], pagesize=A6)
c.setAuthor("Deep Outline")
level = 0
for page, last in ((1, 63), (2, 64), (3, 70)):
    c.setFont("Helvetica", 12)
    c.drawString(30, 300, "Deep page %d" % page)
    while level < last:
        level += 1
        c.bookmarkPage("d%d" % level)
        c.addOutlineEntry("Depth %d" % level, "d%d" % level, level=level - 1)
    c.showPage()
c.save()
EOF
qpdf --encrypt secret owner 256 -- "$work/plain.pdf" "$out/encrypted.pdf"
# Restricted by an owner password only: it opens without one.
qpdf --encrypt "" owner 256 --print=none --modify=none --extract=n -- \
  "$work/plain.pdf" "$out/owner-only.pdf"

ls -l "$out"
