#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: in the normal build, and again
# under AddressSanitizer and UndefinedBehaviorSanitizer (with the float-to-integer overflow
# check), both with warnings as errors; runs each fuzz target for 10 seconds; and checks that
# every C++ source is formatted (.clang-format).
# The format check runs first and, when it fails, fails the run at the end, after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

echo "== format =="
format_status=0
scripts/check-format.sh || format_status=$?

echo "== normal build =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIOPROG_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DRADIOPROG_SANITIZE=ON \
  -DRADIOPROG_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

echo "== fuzz targets, 10 seconds each =="
scripts/fuzz.sh 10

if [ "$format_status" -ne 0 ]; then
  echo "test.sh: the format check failed (see the list at the start)" >&2
  exit "$format_status"
fi
