#!/usr/bin/env bash
# Configures and builds the programs into build/bin (installing what is missing first).
# Shows how far the build has come; the compiler's output goes to build/build.log, and its
# end is shown when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
mkdir -p build
log=build/build.log

failed() {
  tail -n 40 "$log" >&2
  echo "build.sh: the build failed (the whole output is in $log)" >&2
  exit 1
}

# Turns the build's "[ 45%] ..." lines into one progress line on a terminal, or a line at
# each quarter otherwise.
show_progress() {
  local line percent shown=0 quarter=0
  while IFS= read -r line; do
    [[ $line =~ ^\[\ *([0-9]+)%\] ]] || continue
    percent=${BASH_REMATCH[1]}
    ((percent > shown)) || continue
    shown=$percent
    if [ -t 1 ]; then
      printf '\r  %3d%% built' "$shown"
    elif ((shown / 25 > quarter)); then
      quarter=$((shown / 25))
      printf '  %3d%% built\n' "$shown"
    fi
  done
  [ -t 1 ] && [ "$shown" -gt 0 ] && printf '\n'
  return 0
}

echo "Building the programs in build/ (the first build takes a minute or two) ..."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1 || failed
set +o pipefail
cmake --build build -j"$(nproc)" 2>&1 | tee -a "$log" | show_progress
status=${PIPESTATUS[0]}
set -o pipefail
[ "$status" -eq 0 ] || failed
echo "Built: the programs are in build/bin."
