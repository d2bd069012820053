#!/usr/bin/env bash
# Renders the program icon data/icons/lumvel.svg into the PNG sizes of the
# hicolor theme, data/icons/<N>x<N>/lumvel.png; the PNGs are committed.
# Uses rsvg-convert (librsvg2-bin) when present, else gdk-pixbuf-thumbnailer
# with the SVG loader of librsvg2-common, else ImageMagick's convert when it
# reads SVG. Run from anywhere; the PNGs are replaced.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=data/icons/lumvel.svg
# The sizes are those data/CMakeLists.txt installs.
read -r -a sizes <<<"$(sed -n 's/^set(LUMVEL_ICON_SIZES \([0-9 ]*\) CACHE.*/\1/p' data/CMakeLists.txt)"
if [ "${#sizes[@]}" -eq 0 ]; then
  echo "make-icons: no LUMVEL_ICON_SIZES in data/CMakeLists.txt" >&2
  exit 1
fi

render() {  # render SIZE OUTPUT
  if command -v rsvg-convert >/dev/null 2>&1; then
    rsvg-convert -w "$1" -h "$1" -o "$2" "$svg"
  elif command -v gdk-pixbuf-thumbnailer >/dev/null 2>&1; then
    gdk-pixbuf-thumbnailer -s "$1" "$svg" "$2"
  else
    convert -background none -density 384 "$svg" -resize "$1x$1" "PNG32:$2"
  fi
}

for size in "${sizes[@]}"; do
  out=data/icons/${size}x${size}/lumvel.png
  mkdir -p "$(dirname "$out")"
  render "$size" "$out"
  got=$(identify -format '%wx%h' "$out")
  if [ "$got" != "${size}x${size}" ]; then
    echo "make-icons: $out is $got, not ${size}x${size}" >&2
    exit 1
  fi
done
