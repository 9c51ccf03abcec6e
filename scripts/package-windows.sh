#!/usr/bin/env bash
# Makes the zip for a shop's Windows PC: writeradio.exe, readradio.exe, printpers.exe,
# perstool.exe, radiolog.exe and radioprog-web.exe (64-bit, linked statically, SQLite too: no
# DLLs beyond Windows' own), the README and the examples (the Personality files and their text
# forms).
#
#   scripts/package-windows.sh       writes build-windows/radioprog-windows-x86_64.zip
#                                    (BUILD_DIR picks another build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build-windows}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

scripts/install-deps.sh windows
# The build looks for GoogleTest even when only the programs are wanted.
scripts/configure-windows.sh "$build"
cmake --build "$build/windows" -j"$jobs" --target writeradio readradio printpers perstool radiolog \
  radioprog-web

programs=(writeradio readradio printpers perstool radiolog radioprog-web)
stage=$build/package/radioprog
rm -rf "$build/package"
mkdir -p "$stage/examples"
for p in "${programs[@]}"; do
  exe=$build/windows/bin/$p.exe
  # Static means: nothing imported but the DLLs every Windows has.
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -i 'DLL Name' |
    grep -viE 'DLL Name: (kernel32|msvcrt|shell32|user32|advapi32|ws2_32|bcrypt|ucrtbase|api-ms-win-.*)\.dll'; then
    echo "package-windows.sh: $p.exe needs a DLL that Windows does not have" >&2
    exit 1
  fi
  x86_64-w64-mingw32-strip -o "$stage/$p.exe" "$exe"
done
# The READMEs as a shop reads them beside the programs: without the parts on building and
# testing, and without build/bin/ in the commands.
for doc in README.md examples/README.md; do
  cmake -DINPUT="$doc" -DOUTPUT="$stage/$doc" -DEXAMPLES=examples/ -P packaging/installed_doc.cmake
done
cp examples/*.pers examples/*.toml "$stage/examples/"

zip_file=$build/radioprog-windows-x86_64.zip
rm -f "$zip_file"
(cd "$build/package" && zip -q -r -X "$zip_file" radioprog)
echo "$zip_file"
