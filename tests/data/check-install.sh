#!/usr/bin/env bash
# check-install.sh BUILD PREFIX APP_ID HAS_PROGRAM PROGRAM_DIR BIN_DIR DATA_DIR
#                  DESKTOP_FILE_VALIDATE SQLITE3 SIZE...
# Installs BUILD into a fresh PREFIX and checks that it holds exactly the
# expected files, that the installed desktop entry and metainfo name each
# other and the icon, and that leafpack.so and lumvel.db beside the program
# are a library exporting GetVersion and a sound database.
set -euo pipefail
build=$1 prefix=$2 id=$3 has_program=$4 program_dir=$5 bin_dir=$6 data_dir=$7
validate=$8 sqlite3=$9
shift 9
faults=0
fault() { echo "$*"; faults=$((faults + 1)); }

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || {
  cat "$prefix.log"; echo "cmake --install failed"; exit 1; }

icons=$data_dir/icons/hicolor
{
  echo "$data_dir/applications/$id.desktop"
  echo "$data_dir/metainfo/$id.metainfo.xml"
  echo "$icons/scalable/apps/$id.svg"
  for size in "$@"; do echo "$icons/${size}x${size}/apps/$id.png"; done
  echo "$program_dir/leafpack.so"
  echo "$program_dir/lumvel.db"
  if [ "$has_program" = 1 ]; then
    echo "$program_dir/lumvel"
    echo "$bin_dir/lumvel"
  fi
} | sort >"$prefix.expected"
(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | sort) >"$prefix.found"
if ! diff -u "$prefix.expected" "$prefix.found"; then
  fault "the installed files differ from the expected ones (- expected, + installed)"
fi

desktop=$prefix/$data_dir/applications/$id.desktop
if [ -f "$desktop" ]; then
  output=$("$validate" "$desktop" 2>&1) || fault "desktop-file-validate failed: $output"
  [ -z "$output" ] || fault "desktop-file-validate: $output"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ "$icon" = "$id" ] || fault "the desktop entry names icon '$icon', not '$id'"
  exec_line=$(sed -n 's/^Exec=//p' "$desktop")
  [ "$exec_line" = lumvel ] || fault "the desktop entry runs '$exec_line', not 'lumvel'"
fi

metainfo=$prefix/$data_dir/metainfo/$id.metainfo.xml
if [ -f "$metainfo" ]; then
  python3 - "$metainfo" "$id" <<'PY' || fault "the metainfo does not name $id and $id.desktop"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.findtext("id") == sys.argv[2], root.findtext("id")
launchable = root.find("launchable[@type='desktop-id']")
assert launchable is not None and launchable.text == sys.argv[2] + ".desktop"
PY
fi

library=$prefix/$program_dir/leafpack.so
if [ -f "$library" ]; then
  nm -D --defined-only "$library" | grep -qw GetVersion ||
    fault "$library does not export GetVersion"
fi
database=$prefix/$program_dir/lumvel.db
if [ -f "$database" ]; then
  check=$("$sqlite3" -readonly "$database" 'PRAGMA integrity_check;' 2>&1 || true)
  [ "$check" = ok ] || fault "$database: integrity_check says '$check'"
  tables=$("$sqlite3" -readonly "$database" "SELECT count(*) FROM sqlite_master WHERE type='table';")
  [ "$tables" -gt 0 ] || fault "$database has no tables"
fi

if [ "$has_program" = 1 ]; then
  link=$prefix/$bin_dir/lumvel
  [ -L "$link" ] || fault "$link is not a link"
  [ "$(readlink -f "$link")" = "$(readlink -f "$prefix/$program_dir/lumvel")" ] ||
    fault "$link does not lead to $program_dir/lumvel"
  [ -x "$prefix/$program_dir/lumvel" ] || fault "$program_dir/lumvel is not executable"
fi

if [ "$faults" -ne 0 ]; then exit 1; fi
echo "install: $(wc -l <"$prefix.found") files in place"
