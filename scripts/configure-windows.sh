#!/usr/bin/env bash
# Configures the Windows build in BUILD/windows with MinGW-w64 (cmake/x86_64-w64-mingw32.cmake):
# GoogleTest built once into BUILD/googletest-install with the same compiler, and the host's
# header-only CLI11 and toml++ in BUILD/host-headers, a folder that holds only them (all of
# /usr/include would bring the host's C library into the build). Used by test-windows.sh and
# package-windows.sh; further arguments go to the configure step.
#
#   scripts/configure-windows.sh BUILD [CMAKE-ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$1
shift
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8
toolchain=$root/cmake/x86_64-w64-mingw32.cmake
mkdir -p "$build"

if [ ! -f "$build/googletest-install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
    -DCMAKE_INSTALL_PREFIX="$build/googletest-install" >/dev/null
  cmake --build "$build/googletest" -j"$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi
headers=$build/host-headers
mkdir -p "$headers/include" "$headers/share/cmake"
ln -sfn /usr/include/CLI "$headers/include/CLI"
ln -sfn /usr/include/toml++ "$headers/include/toml++"
ln -sfn /usr/share/cmake/CLI11 "$headers/share/cmake/CLI11"
cmake -S . -B "$build/windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$build/googletest-install" \
  -DRADIOPROG_HOST_HEADERS="$headers" "$@" >/dev/null
