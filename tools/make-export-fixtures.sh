#!/usr/bin/env bash
# Makes the pictures of the export fixture book (tests/fixtures/export/
# downloaded): a chapter picture as the downloader saves it and the cover.
# The texts beside them (book.json, chapters/*.txt, chapters.htm) are written
# by hand; see tests/fixtures/export/README.md.
set -euo pipefail
cd "$(dirname "$0")/../tests/fixtures/export/downloaded/pictures"
convert -size 40x30 xc:'#3366aa' -fill '#ffcc00' -draw 'circle 20,15 28,15' map.png
convert -size 60x80 gradient:'#223355-#88aadd' -quality 80 cover.jpg
