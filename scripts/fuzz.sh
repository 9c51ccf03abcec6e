#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer and the
# float-to-integer overflow check) in build-fuzz/ and runs each for SECONDS seconds (default
# 10). Each target starts from its committed corpus in fuzz/corpus/<target>/ (inputs that once
# found a fault; each has a unit test) and, where they fit, the example Personality files. New
# inputs go to a scratch folder, not into the tree. Fails on the first finding; libFuzzer leaves
# the input in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-10}"
scripts/install-deps.sh
build=build-fuzz

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRADIOPROG_SANITIZE=ON -DRADIOPROG_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/findings" "$scratch/examples"
cp examples/*.pers "$scratch/examples/"
mkdir -p "$scratch/texts"
cp examples/*.toml "$scratch/texts/"

for target in report_fuzz download_fuzz build_image_fuzz radio_engine_fuzz text_import_fuzz; do
  echo "== $target, $seconds s =="
  corpora=("$scratch/$target")
  mkdir -p "$scratch/$target"
  [ -d "fuzz/corpus/$target" ] && corpora+=("fuzz/corpus/$target")
  case "$target" in
    report_fuzz | build_image_fuzz) max_len=3218 corpora+=("$scratch/examples") ;;
    download_fuzz) max_len=4097 ;;
    text_import_fuzz) max_len=65536 corpora+=("$scratch/texts") ;;
    *) max_len=8192 ;;
  esac
  options=(-max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1
    -artifact_prefix="$build/findings/$target-")
  [ -f "fuzz/${target%_fuzz}.dict" ] && options+=(-dict="fuzz/${target%_fuzz}.dict")
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$target" "${options[@]}" "${corpora[@]}"
done
echo "fuzz: every target ran $seconds s without a finding"
