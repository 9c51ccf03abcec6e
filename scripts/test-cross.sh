#!/usr/bin/env bash
# Builds everything for another Linux architecture and runs the whole test suite there:
#
#   scripts/test-cross.sh aarch64      64-bit Arm, the programs and tests under qemu-aarch64
#   scripts/test-cross.sh i686         32-bit x86 (x87 arithmetic), run natively on x86-64
#   scripts/test-cross.sh i686-clang   the same built with clang
#
# Installs what is missing first (the cross compiler, qemu-user, and GoogleTest, SQLite and cpp-httplib for
# that architecture from Debian's multiarch packages), builds into build-<arch>/ with the toolchain
# file cmake/<triplet>.cmake, and runs ctest there with a time limit on every test. The
# end-to-end tests run the cross-built programs against the cross-built simulated radio; the
# test same_bytes_tests compares the images, read-back files and reports with those of x86-64.
# BUILD_DIR names another build folder; JOBS sets the parallel jobs (default: the CPUs, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."

arch="${1:-}"
case "$arch" in
  aarch64)
    toolchain=cmake/aarch64-linux-gnu.cmake
    debian_arch=arm64
    packages=(g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64 libgtest-dev:arm64
      libsqlite3-dev:arm64 libcpp-httplib-dev:arm64)
    ;;
  i686)
    toolchain=cmake/i686-linux-gnu.cmake
    debian_arch=i386
    packages=(g++-i686-linux-gnu libgtest-dev:i386 libsqlite3-dev:i386 libcpp-httplib-dev:i386)
    ;;
  i686-clang)
    toolchain=cmake/i686-linux-gnu-clang.cmake
    debian_arch=i386
    packages=(clang-14 g++-i686-linux-gnu libgtest-dev:i386 libsqlite3-dev:i386
      libcpp-httplib-dev:i386)
    ;;
  *)
    echo "usage: scripts/test-cross.sh aarch64|i686|i686-clang" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh

# The foreign architecture for the multiarch packages, and the packages, where missing.
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx "$debian_arch"; then
    "${sudo[@]}" dpkg --add-architecture "$debian_arch"
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
fi

jobs="${JOBS:-$(nproc)}"
[ "$jobs" -gt 8 ] && jobs=8
build="${BUILD_DIR:-build-$arch}"

echo "== $arch build in $build =="
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  >/dev/null
cmake --build "$build" -j"$jobs"

echo "== $arch tests =="
# Every test carries its own time limit (300 s under an emulator, 120 s natively);
# --timeout covers any test that might come without one.
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
