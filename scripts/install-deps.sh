#!/usr/bin/env bash
# Installs what the build needs on a Debian machine, only where it is missing.
#
#   scripts/install-deps.sh            the Linux build and its tests
#   scripts/install-deps.sh windows    also the Windows build (MinGW-w64), Wine to test it,
#                                      and zip for the shop's package
set -euo pipefail

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)

for group in "$@"; do
  case "$group" in
    windows)
      # GoogleTest's sources (/usr/src/googletest) come with libgtest-dev, checked above.
      command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
        missing+=(g++-mingw-w64-x86-64-posix)
      command -v x86_64-w64-mingw32-gcc-posix >/dev/null 2>&1 ||
        missing+=(gcc-mingw-w64-x86-64-posix)
      command -v wine >/dev/null 2>&1 || missing+=(wine wine64)
      command -v zip >/dev/null 2>&1 || missing+=(zip)
      ;;
    *)
      echo "install-deps.sh: unknown group $group" >&2
      exit 1
      ;;
  esac
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
