#!/usr/bin/env bash
# Runs every fuzz_* program in BUILD/tests/fuzz for SECONDS seconds each, on a
# copy of its seed corpus tests/fuzz/corpus/NAME (the committed seeds stay as
# they are). Fails when any target finds a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
shopt -s nullglob
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$work/$name"
  mkdir -p "$corpus"
  if [ -d "tests/fuzz/corpus/$name" ]; then cp -r "tests/fuzz/corpus/$name/." "$corpus/"; fi
  echo "== $name: ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$work/$name-" "$corpus" >"$work/$name.log" 2>&1; then
    status=1
    echo "$name FAILED"
    tail -n 60 "$work/$name.log"
    mkdir -p fuzz-artifacts
    cp "$work/$name"-* fuzz-artifacts/ 2>/dev/null || true
  else
    tail -n 1 "$work/$name.log"
  fi
done
exit $status
