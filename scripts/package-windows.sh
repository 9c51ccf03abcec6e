#!/usr/bin/env bash
# Makes the zip for a shop's Windows PC: writeradio.exe, readradio.exe, printpers.exe and
# perstool.exe (64-bit, linked statically: no DLLs beyond Windows' own), the README and the
# examples (the Personality files and their text forms).
#
#   scripts/package-windows.sh       writes build-windows/radioprog-windows-x86_64.zip
#                                    (BUILD_DIR picks another build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${BUILD_DIR:-build-windows}
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

scripts/install-deps.sh windows
toolchain=$root/cmake/x86_64-w64-mingw32.cmake

# The build looks for GoogleTest even when only the programs are wanted.
if [ ! -f "$build/googletest-install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
    -DCMAKE_INSTALL_PREFIX="$build/googletest-install" >/dev/null
  cmake --build "$build/googletest" -j"$jobs" >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi
# CLI11 and toml++ are header-only: the host's headers, alone in a folder of their own.
headers=$build/host-headers
mkdir -p "$headers/include" "$headers/share/cmake"
ln -sfn /usr/include/CLI "$headers/include/CLI"
ln -sfn /usr/include/toml++ "$headers/include/toml++"
ln -sfn /usr/share/cmake/CLI11 "$headers/share/cmake/CLI11"
cmake -S . -B "$build/windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$build/googletest-install" \
  -DRADIOPROG_HOST_HEADERS="$headers" >/dev/null
cmake --build "$build/windows" -j"$jobs" --target writeradio readradio printpers perstool

programs=(writeradio readradio printpers perstool)
stage=$build/package/radioprog
rm -rf "$build/package"
mkdir -p "$stage/examples"
for p in "${programs[@]}"; do
  exe=$build/windows/bin/$p.exe
  # Static means: nothing imported but the DLLs every Windows has.
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -i 'DLL Name' |
    grep -viE 'DLL Name: (kernel32|msvcrt|shell32|user32|advapi32|ucrtbase|api-ms-win-.*)\.dll'; then
    echo "package-windows.sh: $p.exe needs a DLL that Windows does not have" >&2
    exit 1
  fi
  x86_64-w64-mingw32-strip -o "$stage/$p.exe" "$exe"
done
cp README.md "$stage/README.md"
cp examples/README.md examples/*.pers examples/*.toml "$stage/examples/"

zip_file=$build/radioprog-windows-x86_64.zip
rm -f "$zip_file"
(cd "$build/package" && zip -q -r -X "$zip_file" radioprog)
echo "$zip_file"
