#!/usr/bin/env bash
# Makes the zip for a shop's Windows PC: writeradio.exe, readradio.exe, printpers.exe,
# perstool.exe, radiolog.exe and radioprog-web.exe (64-bit, linked statically, SQLite too: no
# DLLs beyond Windows' own), the README, the examples (the Personality files and their text
# forms), and in notices/ the copyright and licence notices of the programs and of every library
# compiled or linked into them, as the Debian packages they come from state them.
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

# The notices: the programs' own, then each library's (CLI11 and toml++ in every program,
# nlohmann-json and cpp-httplib in radioprog-web, SQLite in the shop log's programs, the
# MinGW-w64 runtime and its threads library in all). GCC's own runtime needs no notice (its
# runtime library exception).
notices=$stage/notices
mkdir -p "$notices"
cp packaging/copyright "$notices/radioprog.txt"
for entry in CLI11:libcli11-dev tomlplusplus:libtomlplusplus-dev nlohmann-json:nlohmann-json3-dev \
  cpp-httplib:libcpp-httplib-dev mingw-w64:mingw-w64-common; do
  notice=/usr/share/doc/${entry#*:}/copyright
  if [ ! -f "$notice" ]; then
    echo "package-windows.sh: $notice is missing (the package ${entry#*:} is not installed)" >&2
    exit 1
  fi
  cp "$notice" "$notices/${entry%%:*}.txt"
done
# SQLite is in the public domain: its own words, from the head of the header compiled in.
sqlite_header=$build/sqlite/sqlite3.h
if ! grep -q 'The author disclaims copyright' "$sqlite_header"; then
  echo "package-windows.sh: $sqlite_header does not say how SQLite may be used" >&2
  exit 1
fi
{
  echo "SQLite $(sed -n 's/^#define SQLITE_VERSION  *"\(.*\)"/\1/p' "$sqlite_header"), compiled into the programs that keep the shop log."
  echo
  sed -n '1,/^\*\*\*\*/p' "$sqlite_header"
} >"$notices/sqlite.txt"

zip_file=$build/radioprog-windows-x86_64.zip
rm -f "$zip_file"
(cd "$build/package" && zip -q -r -X "$zip_file" radioprog)
echo "$zip_file"
