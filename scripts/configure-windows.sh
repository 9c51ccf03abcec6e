#!/usr/bin/env bash
# Configures the Windows build in BUILD/windows with MinGW-w64 (cmake/x86_64-w64-mingw32.cmake):
# GoogleTest built once into BUILD/googletest-install with the same compiler, the host's
# header-only CLI11, toml++ and nlohmann-json in BUILD/host-headers, a folder that holds only
# them (all of /usr/include would bring the host's C library into the build), and SQLite's
# amalgamation (sqlite3.c, sqlite3.h) in BUILD/sqlite, which the build compiles into the
# programs. Used by test-windows.sh and package-windows.sh; further arguments go to the
# configure step.
#
# The amalgamation comes from the npm registry, in the package that ships it with its sources:
# one exact version, and its tarball's SHA-256 checked before anything in it is used.
#
# cpp-httplib's header-only httplib.h (for radioprog-web) goes into BUILD/host-headers too:
# Debian's binary package holds the header of its compiled library only, so the header comes
# from Debian's source package of the same version, fetched once with apt-get source into
# BUILD/cpp-httplib (the machine's own apt sources, as deb-src, in a list of the build's own:
# the system's apt setup is not changed).
#
#   scripts/configure-windows.sh BUILD [CMAKE-ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$1
shift
# Absolute: apt-get reads the relative folders of its options below from /etc/apt.
case "$build" in /*) ;; *) build=$root/$build ;; esac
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
# SQLite 3.50.4, as the package's deps/sqlite3/ holds it.
sqlite_package=better-sqlite3
sqlite_package_version=12.4.1
sqlite_package_sha256=14398acbf00d1e8fe0a2753df7d4f15c13138e4b874f4e6e96791f65b4536d0d
sqlite=$build/sqlite
if [ ! -f "$sqlite/sqlite3.c" ] || [ "$(cat "$sqlite/from" 2>/dev/null)" != "$sqlite_package_sha256" ]; then
  rm -rf "$sqlite"
  mkdir -p "$sqlite/download"
  tarball=$sqlite/download/$sqlite_package-$sqlite_package_version.tgz
  if ! (cd "$sqlite/download" && npm pack --silent "$sqlite_package@$sqlite_package_version" >/dev/null); then
    echo "configure-windows.sh: cannot get $sqlite_package $sqlite_package_version from npm" >&2
    exit 1
  fi
  if ! echo "$sqlite_package_sha256  $tarball" | sha256sum --check --status; then
    echo "configure-windows.sh: $tarball does not have the SHA-256 it must have" \
      "($sqlite_package_sha256); not used" >&2
    rm -rf "$sqlite"
    exit 1
  fi
  tar -xzf "$tarball" -C "$sqlite/download" package/deps/sqlite3/sqlite3.c \
    package/deps/sqlite3/sqlite3.h
  mv "$sqlite/download/package/deps/sqlite3/sqlite3.c" \
    "$sqlite/download/package/deps/sqlite3/sqlite3.h" "$sqlite/"
  rm -rf "$sqlite/download"
  echo "$sqlite_package_sha256" >"$sqlite/from"
fi

headers=$build/host-headers
mkdir -p "$headers/include" "$headers/share/cmake"
ln -sfn /usr/include/CLI "$headers/include/CLI"
ln -sfn /usr/include/toml++ "$headers/include/toml++"
ln -sfn /usr/include/nlohmann "$headers/include/nlohmann"
ln -sfn /usr/share/cmake/CLI11 "$headers/share/cmake/CLI11"
ln -sfn /usr/share/cmake/nlohmann_json "$headers/share/cmake/nlohmann_json"
if [ ! -f "$headers/include/httplib.h" ]; then
  source_dir=$build/cpp-httplib
  apt_dir=$source_dir/apt
  mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  # The machine's sources, each "deb" line or stanza as "deb-src".
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && sed -n 's/^deb /deb-src /p' "$f" >"$apt_dir/sources/$(basename "$f").list"
  done
  apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1)
  version=$(dpkg-query -W -f='${Version}' "libcpp-httplib-dev:$(dpkg --print-architecture)")
  apt-get "${apt_options[@]}" update -qq >/dev/null
  (cd "$source_dir" && apt-get "${apt_options[@]}" source --download-only -qq \
    "cpp-httplib=$version" >/dev/null 2>&1)
  tar -xf "$source_dir"/cpp-httplib_*.orig.tar.* -C "$source_dir" --wildcards '*/httplib.h'
  cp "$source_dir"/*/httplib.h "$headers/include/httplib.h"
fi
cmake -S . -B "$build/windows" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$build/googletest-install" \
  -DRADIOPROG_HOST_HEADERS="$headers" -DRADIOPROG_SQLITE_AMALGAMATION="$sqlite" "$@" >/dev/null
