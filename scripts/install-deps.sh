#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the man pages and the package need,
# only those that are missing, so that a fresh Debian 12 machine gets them all. Root installs
# them with apt-get; another user through sudo. Without root and without a usable sudo, it
# says in one line what to run as root, and fails.
#
#   scripts/install-deps.sh            the Linux build and its tests
#   scripts/install-deps.sh windows    also the Windows build (MinGW-w64), Wine to test it,
#                                      zip and nsis for the shop's zip and installer (npm,
#                                      which fetches SQLite's amalgamation for it, is in the
#                                      base list)
# (The cross-build packages are installed by their own script.)
set -euo pipefail

packages=(
  cmake g++ make                   # the build
  libgtest-dev                     # the unit tests
  libcli11-dev                     # command lines
  libtomlplusplus-dev              # the text form of a personality
  libsqlite3-dev                   # the shop log
  libpq-dev pkg-config             # the shop log shared by several PCs, in PostgreSQL
  postgresql                       # a server of their own for the shop log's tests
  nlohmann-json3-dev               # radiolog's JSON export, radioprog-web's JSON
  sqlite3 python3                  # the shop log's tests (PRAGMA checks, CSV read back)
  scdoc man-db                     # making the man pages, and checking them
  clang-14 libclang-rt-14-dev      # the fuzz targets (libFuzzer)
  clang-format-14                  # the code's format
  dpkg-dev file                    # the Debian package (dpkg-shlibdeps; file finds the programs)
  bash-completion                  # the completions' test
  libcpp-httplib-dev               # radioprog-web: HTTP (its JSON is nlohmann-json, above)
  chromium chromium-driver python3-selenium   # radioprog-web's tests of the page in a browser
)
# npm fetches axe-core, the accessibility check the test of the page runs (an npm that came
# with another Node.js package, which Debian's npm would conflict with, does as well).
command -v npm >/dev/null 2>&1 || packages+=(npm)

for group in "$@"; do
  case "$group" in
    windows)
      # GoogleTest's sources (/usr/src/googletest) come with libgtest-dev, above; the -posix
      # compilers have std::mutex, which GoogleTest needs.
      packages+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 zip)
      # The installer (NSIS's makensis builds Windows installers on Linux).
      packages+=(nsis)
      # (npm, which fetches SQLite's amalgamation, is in the list above.)
      # (radioprog-web's header-only httplib.h comes from cpp-httplib's Debian source package,
      # which scripts/configure-windows.sh fetches with apt-get source and unpacks with tar.)
      packages+=(xz-utils)
      ;;
    *)
      echo "install-deps.sh: unknown group $group" >&2
      exit 1
      ;;
  esac
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "install-deps.sh: not a Debian system; install these packages or their equivalents:" \
    "${packages[*]}" >&2
  exit 1
fi

native=$(dpkg --print-architecture)
# Installed for this machine's architecture (or for all).
installed() {
  dpkg-query -W -f='${Architecture} ${Status}\n' "$1" 2>/dev/null |
    grep -Eq "^($native|all) [a-z]+ ok installed$"
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

install_line="apt-get update && apt-get install -y ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  # sudo only where it can work: it runs without a password, or it can ask for one.
  if command -v sudo >/dev/null 2>&1 && { sudo -n true 2>/dev/null || [ -t 0 ]; }; then
    as_root=(sudo)
  else
    echo "install-deps.sh: missing packages; as root, run: $install_line" >&2
    exit 1
  fi
fi

echo "Installing: ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
