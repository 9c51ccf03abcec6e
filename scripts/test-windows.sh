#!/usr/bin/env bash
# Builds the programs for Windows with MinGW-w64 and tests them under Wine:
#   - the unit tests, as .exe files run by Wine (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR);
#   - the .exe programs end to end against the simulated radio, which runs on Linux (radiosim
#     needs a pseudo-terminal) on a pty that Wine maps to the program's COM port;
#   - the shop's zip (scripts/package-windows.sh): every program, document and notice in it;
#   - the shop's installer (tests/windows_installer_test.py), in a fresh prefix of its own: a
#     silent install, the programs from the install folder against the simulated radio, the
#     Start-menu entries, an install over it and the silent uninstall.
#
#   scripts/test-windows.sh          (BUILD_DIR=build-windows, JOBS=min(nproc, 8) by default)
#
# Everything Wine keeps lives under the build folder: its prefix, the wineserver's output, and
# the fixed links com1 to com8 that the prefix's registry names as COM1 to COM8; each test
# points a free link at its radio's pty. The wineserver is started here and stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build-windows}
case "$build" in /*) ;; *) build=$root/$build ;; esac
jobs=${JOBS:-$(nproc)}
[ "$jobs" -gt 8 ] && jobs=8

scripts/install-deps.sh windows

echo "== GoogleTest, the programs and the unit tests for Windows" >&2
scripts/configure-windows.sh "$build" -DRADIOPROG_WERROR=ON
cmake --build "$build/windows" -j"$jobs"

echo "== radiosim, the Linux programs to compare with, and the Windows end-to-end tests" >&2
cmake -S . -B "$build/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRADIOPROG_WINDOWS_BUILD_DIR="$build/windows" >/dev/null
cmake --build "$build/linux" -j"$jobs" --target windows_e2e_tests

echo "== Wine" >&2
export WINEPREFIX=$build/wine/prefix
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: the programs need neither. No menu entries or file
# types of the prefix's programs on this machine's desktop (winemenubuilder).
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine links the prefix's Desktop, Documents and the like to folders of HOME: a home of its
# own below the build folder keeps the tests out of the user's. A prefix made before, whose
# folders are links into the real home, is made anew.
real_home=$(cd ~ && pwd)
export HOME=$build/wine/home
mkdir -p "$HOME"
for link in "$WINEPREFIX"/drive_c/users/*/*; do
  [ -L "$link" ] || continue
  case "$(readlink "$link")" in
    "$real_home" | "$real_home"/*)
      wineserver -k >/dev/null 2>&1 || true
      rm -rf "$WINEPREFIX"
      break
      ;;
  esac
done
export RADIOPROG_WINE_PORTS=$build/wine/ports
mkdir -p "$WINEPREFIX" "$RADIOPROG_WINE_PORTS"
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT
# Our own persistent wineserver, its output (a dump of thousands of lines when a pty closes
# under it) to a file, so that ctest never waits on pipes it inherited.
wineserver -p >"$build/wine/wineserver.log" 2>&1 </dev/null
wine wineboot -i >"$build/wine/wineboot.log" 2>&1 </dev/null
# COM1 to COM8 name fixed links, set once per prefix: a link in dosdevices alone would be put
# back to /dev/ttyS<n> at the next start, sending the tests' bytes to a real port.
for n in 1 2 3 4 5 6 7 8; do
  key='HKLM\Software\Wine\Ports'
  if ! wine reg query "$key" /v "COM$n" 2>/dev/null </dev/null |
    grep -q "$RADIOPROG_WINE_PORTS/com$n"; then
    wine reg add "$key" /v "COM$n" /t REG_SZ /d "$RADIOPROG_WINE_PORTS/com$n" /f \
      >/dev/null 2>&1 </dev/null
  fi
done
# The mapping takes effect when Wine starts anew.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
wineserver -p >>"$build/wine/wineserver.log" 2>&1 </dev/null
wine wineboot >>"$build/wine/wineboot.log" 2>&1 </dev/null

echo "== Unit tests under Wine" >&2
# Now and then Wine fails to start a test program at all (it ends at once, having printed
# nothing); such a test is run once more. A test that fails on its own assertions fails twice.
ctest --test-dir "$build/windows" -j"$jobs" --timeout 120 --output-on-failure \
  --repeat until-pass:2 </dev/null

echo "== The Windows programs against the simulated radio" >&2
ctest --test-dir "$build/linux" -j"$jobs" --timeout 120 --output-on-failure \
  -R '^windows\.' </dev/null

echo "== The shop's zip and installer" >&2
BUILD_DIR="$build" JOBS="$jobs" scripts/package-windows.sh >/dev/null
# Every program, the documents and every notice in the zip, and the notices' words that matter.
python3 - "$build/radioprog-windows-x86_64.zip" <<'PYTHON'
import sys
import zipfile

archive = zipfile.ZipFile(sys.argv[1])
names = set(archive.namelist())
wanted = [f"radioprog/{p}.exe" for p in
          ("writeradio", "readradio", "printpers", "perstool", "radiolog", "radioprog-web")]
wanted += ["radioprog/LICENSE", "radioprog/README.md", "radioprog/examples/README.md",
           "radioprog/examples/uhf16.pers"]
wanted += [f"radioprog/notices/{n}.txt" for n in
           ("README", "radioprog", "CLI11", "tomlplusplus", "nlohmann-json", "cpp-httplib",
            "mingw-w64", "sqlite")]
missing = [n for n in wanted if n not in names]
if missing:
    sys.exit("the zip lacks " + ", ".join(missing))
words = {
    "radioprog/LICENSE": ["MIT License", "The radioprog authors"],
    "radioprog/notices/radioprog.txt": ["Files: *", "License: Expat", "The radioprog authors"],
    "radioprog/notices/mingw-w64.txt": ["winpthreads"],
    "radioprog/notices/sqlite.txt": ["public domain"],
}
for name, needed in words.items():
    text = archive.read(name).decode("utf-8", "replace")
    lacking = [w for w in needed if w not in text]
    if lacking:
        sys.exit(f"the zip's {name} lacks " + ", ".join(lacking))
PYTHON

echo "== The installer under Wine, in a fresh prefix" >&2
version=$(sed -n 's/^project(radioprog VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
# The build before it, as far as the installer can tell: the same files, an earlier number.
previous_version=0.0.1
previous_setup=$build/wine/radioprog-setup-$previous_version-x86_64.exe
makensis -V2 -DVERSION="$previous_version" -DSTAGE="$build/package/radioprog" \
  -DFILES="$build/package" -DOUTFILE="$previous_setup" packaging/radioprog.nsi >/dev/null
timeout 900 python3 tests/windows_installer_test.py \
  --setup "$build/radioprog-setup-$version-x86_64.exe" --previous-setup "$previous_setup" --previous-version "$previous_version" \
  --zip "$build/radioprog-windows-x86_64.zip" --radiosim "$build/linux/bin/radiosim" \
  --examples examples --work "$build/wine" </dev/null

echo "Windows build and tests passed." >&2
