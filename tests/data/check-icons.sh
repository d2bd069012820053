#!/usr/bin/env bash
# check-icons.sh IDENTIFY ICON_DIR SIZE...: every size has ICON_DIR/NxN/lumvel.png
# of N by N pixels with a transparent corner (drawn on no background), no
# other size folder lies there, and the scalable icon is a square SVG.
set -euo pipefail
identify=$1 dir=$2
shift 2
faults=0
fault() { echo "$*"; faults=$((faults + 1)); }

for size in "$@"; do
  png=$dir/${size}x${size}/lumvel.png
  if [ ! -f "$png" ]; then fault "missing: $png"; continue; fi
  got=$("$identify" -format '%m %wx%h' "$png")
  [ "$got" = "PNG ${size}x${size}" ] || fault "$png is $got, not PNG ${size}x${size}"
  corner=$("$identify" -format '%[fx:p{0,0}.a]' "$png")
  [ "$corner" = "0" ] || fault "$png: corner alpha is $corner, not transparent"
done

expected=$(printf '%sx%s\n' $(for s in "$@"; do echo "$s $s"; done) | sort)
present=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
[ "$expected" = "$present" ] || fault "size folders are [$(echo $present)], expected [$(echo $expected)]"

python3 - "$dir/lumvel.svg" <<'PY' || fault "$dir/lumvel.svg is not a square SVG"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
x, y, w, h = (float(v) for v in root.get("viewBox").split())
assert w == h and w > 0, root.get("viewBox")
PY

if [ "$faults" -ne 0 ]; then exit 1; fi
echo "icons: $# sizes and the SVG are right"
