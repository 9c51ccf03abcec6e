#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: in the normal build, and again
# under AddressSanitizer and UndefinedBehaviorSanitizer (with the float-to-integer overflow
# check), both with warnings as errors; runs each fuzz target for 10 seconds; and checks that
# every C++ source is formatted (.clang-format). It also builds the programs once without the
# tests (-DBUILD_TESTING=OFF) and makes the Debian package from them (scripts/package.sh),
# checking that it holds every program.
# The format check runs first and, when it fails, fails the run at the end, after the tests.
#
# Then it builds the Windows programs and runs their tests under Wine, and runs the whole suite
# for 64-bit Arm (under qemu-user) and for 32-bit x86. `scripts/test.sh --native` stops before
# those.
set -euo pipefail
cd "$(dirname "$0")/.."
native_only=0
case "${1:-}" in
  --native) native_only=1 ;;
  "") ;;
  *)
    echo "usage: scripts/test.sh [--native]" >&2
    exit 64
    ;;
esac
scripts/install-deps.sh
jobs=$(nproc)
# The last line says how the steps went: the steps that passed, and 1 failed when one did.
steps_passed=0
trap 'status=$?; if [ "$status" -eq 0 ]; then echo "test.sh: $steps_passed passed, 0 failed"; else echo "test.sh: $steps_passed passed, 1 failed"; fi' EXIT

echo "== format =="
format_status=0
scripts/check-format.sh || format_status=$?
if [ "$format_status" -eq 0 ]; then steps_passed=$((steps_passed + 1)); fi

echo "== normal build =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRADIOPROG_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
steps_passed=$((steps_passed + 1))

echo "== the build without tests, and the Debian package =="
# scripts/package.sh configures and builds once with -DBUILD_TESTING=OFF (build-package/) and
# makes the .deb; the package must hold every program.
deb=$(scripts/package.sh | tail -n 1)
deb_files=$(dpkg-deb --contents "$deb")
for program in writeradio readradio printpers perstool radiolog radiosim radioprog-web; do
  if ! grep -q " \./usr/bin/$program\$" <<<"$deb_files"; then
    echo "test.sh: $deb holds no /usr/bin/$program" >&2
    exit 1
  fi
done
steps_passed=$((steps_passed + 1))

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DRADIOPROG_SANITIZE=ON \
  -DRADIOPROG_WERROR=ON >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
steps_passed=$((steps_passed + 1))

echo "== fuzz targets, 10 seconds each =="
scripts/fuzz.sh 10
steps_passed=$((steps_passed + 1))

if [ "$native_only" -eq 0 ]; then
  echo "== Windows programs under Wine =="
  scripts/test-windows.sh
  steps_passed=$((steps_passed + 1))
  for arch in aarch64 i686; do
    echo "== the whole suite for $arch =="
    scripts/test-cross.sh "$arch"
    steps_passed=$((steps_passed + 1))
  done
fi

if [ "$format_status" -ne 0 ]; then
  echo "test.sh: the format check failed (see the list at the start)" >&2
  exit "$format_status"
fi
