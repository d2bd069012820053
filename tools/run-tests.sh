#!/usr/bin/env bash
# Builds lumvel with AddressSanitizer and UndefinedBehaviorSanitizer, runs the
# whole test suite (user-interface tests under a virtual X server), then runs
# every libFuzzer target for a short while on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

python3 tools/check-layers.py

jobs=$(nproc)
build=build-tests
fuzzbuild=build-fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DLUMVEL_SANITIZE=ON -DLUMVEL_WERROR=ON -DLUMVEL_BENCH=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^e2e\.'
# The end-to-end runs each bring their own X server and buses, and drive the
# program from outside at a reader's pace: they run after the others, apart
# from their load.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -R '^e2e\.'

CC=clang CXX=clang++ cmake -S . -B "$fuzzbuild" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMVEL_FUZZ=ON
cmake --build "$fuzzbuild" -j "$jobs"
tools/run-fuzzers.sh "$fuzzbuild" "${LUMVEL_FUZZ_SECONDS:-30}"
