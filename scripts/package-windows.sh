#!/usr/bin/env bash
# Makes the packages for a shop's Windows PC, both with the same files: the installer
# radioprog-setup-<version>-x86_64.exe (NSIS, packaging/radioprog.nsi) and the zip, for shops
# that install nothing. They hold writeradio.exe, readradio.exe, printpers.exe, perstool.exe,
# radiolog.exe and radioprog-web.exe (64-bit, linked statically, SQLite too: no DLLs beyond
# Windows' own), the licence (LICENSE), the README, the examples (the Personality files and
# their text forms), and in notices/ the copyright and licence notices of the programs and of
# every library compiled or linked into them, as the Debian packages they come from state them.
#
#   scripts/package-windows.sh       writes build-windows/radioprog-windows-x86_64.zip and
#                                    build-windows/radioprog-setup-<version>-x86_64.exe, and
#                                    prints their paths (BUILD_DIR picks another build folder)
#
# The folder the zip holds stays in BUILD/package/radioprog, and the installer's lists of its
# files in BUILD/package (install_files.nsh, uninstall_files.nsh).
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
cp LICENSE "$stage/LICENSE"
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
  echo "SQLite is in the public domain: anyone may use it for any purpose, and it needs no notice."
  echo "Its authors' words, from the head of its source:"
  echo
  sed -n '1,/^\*\*\*\*/p' "$sqlite_header"
} >"$notices/sqlite.txt"

cat >"$notices/README.txt" <<'NOTICES'
The programs are under the MIT licence (Expat): see LICENSE in the folder above, and
radioprog.txt here. Built into them is code of these libraries, each under its own notice:

  CLI11.txt          CLI11, the command lines (every program)
  tomlplusplus.txt   toml++, the text form of a personality (every program)
  nlohmann-json.txt  nlohmann-json, the JSON of radioprog-web and of radiolog's export
  cpp-httplib.txt    cpp-httplib, the HTTP server of radioprog-web
  sqlite.txt         SQLite, the shop log (public domain)
  mingw-w64.txt      the MinGW-w64 runtime and its threads library, winpthreads (every program)

The GCC runtime libraries that are linked in need no notice (their runtime library
exception).
NOTICES

zip_file=$build/radioprog-windows-x86_64.zip
rm -f "$zip_file"
(cd "$build/package" && zip -q -r -X "$zip_file" radioprog)

# The installer's lists of the staged files: File for each, and the same names deleted by the
# uninstaller, then their folders (deepest first). A name with a character that NSIS would
# read as its own ($, quotes) is refused rather than quoted.
install_list=$build/package/install_files.nsh
uninstall_list=$build/package/uninstall_files.nsh
: >"$install_list"
: >"$uninstall_list"
case "$stage" in *'"'* | *'$'* | *'`'*)
  echo "package-windows.sh: $stage: a folder name the installer's script cannot hold" >&2
  exit 1
  ;;
esac
previous_dir=
while IFS= read -r file; do
  if [[ ! "$file" =~ ^[A-Za-z0-9._/+-]+$ ]]; then
    echo "package-windows.sh: $file: a name the installer cannot hold" >&2
    exit 1
  fi
  dir=$(dirname "$file")
  win_dir=\$INSTDIR
  [ "$dir" != . ] && win_dir+="\\${dir//\//\\}"
  if [ "$dir" != "$previous_dir" ]; then
    echo "SetOutPath \"$win_dir\"" >>"$install_list"
    previous_dir=$dir
  fi
  echo "File \"$stage/$file\"" >>"$install_list"
  echo "Delete \"\$INSTDIR\\${file//\//\\}\"" >>"$uninstall_list"
done < <(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort)
while IFS= read -r dir; do
  echo "RMDir \"\$INSTDIR\\${dir//\//\\}\"" >>"$uninstall_list"
done < <(cd "$stage" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort -r)

version=$(sed -n 's/^project(radioprog VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
setup_file=$build/radioprog-setup-$version-x86_64.exe
rm -f "$setup_file"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$build/package" \
  -DOUTFILE="$setup_file" packaging/radioprog.nsi >"$build/package/makensis.log" || {
  cat "$build/package/makensis.log" >&2
  echo "package-windows.sh: makensis failed" >&2
  exit 1
}
echo "$zip_file"
echo "$setup_file"
