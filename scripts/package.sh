#!/usr/bin/env bash
# Builds the Debian package: a Release build of the programs alone (no tests) in
# build-package/, then cpack. Prints the path of the .deb on its last line; install it with
#   sudo apt install ./build-package/radioprog_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="build-package"
mkdir -p "$build"
log="$build/package.log"
# Runs one step with its output in the log; shows the end of the log when the step fails.
step() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "package.sh: failed: $* (the whole output is in $log)" >&2
    exit 1
  fi
}
: >"$log"
echo "Building the programs for the package in $build/ ..." >&2
step cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
step cmake --build "$build" -j"$(nproc)"
echo "Making the package ..." >&2
rm -f "$build"/radioprog_*.deb
step cpack --config "$build/CPackConfig.cmake" -B "$build" -G DEB
debs=("$build"/radioprog_*.deb)
deb=${debs[0]}
echo "$(pwd)/$deb"
