#!/usr/bin/env bash
# validate.sh desktop|metainfo TOOL FILE: runs desktop-file-validate or
# `appstreamcli validate --no-net` on FILE and fails on any error, warning
# or note the tool prints (pedantic notes are not printed).
set -uo pipefail
kind=$1 tool=$2 file=$3
case "$kind" in
  desktop) output=$("$tool" "$file" 2>&1); status=$? ;;
  metainfo) output=$("$tool" validate --no-net --no-color "$file" 2>&1); status=$?
    # Keep only the issue rows; the tool ends with a summary line.
    output=$(printf '%s\n' "$output" | grep -E '^[EWI]:' || true) ;;
  *) echo "validate.sh: unknown kind $kind" >&2; exit 2 ;;
esac
if [ "$status" -ne 0 ] || [ -n "$output" ]; then
  echo "$file does not validate cleanly (status $status):"
  printf '%s\n' "$output"
  exit 1
fi
echo "$file: valid"
