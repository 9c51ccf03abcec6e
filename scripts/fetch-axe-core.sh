#!/usr/bin/env bash
# Fetches axe-core, the accessibility checker the test of the page (web/browser_test.py) runs
# in the browser on every page, into DIR (the build's axe-core/): its axe.min.js and licence.
# It comes from the npm registry: one exact version, and its tarball's SHA-256 checked before
# anything in it is used. It is a tool of the test only; nothing of it goes into a program.
#
#   scripts/fetch-axe-core.sh DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: scripts/fetch-axe-core.sh DIR" >&2
  exit 64
fi
dir=$1
axe_package=axe-core
axe_package_version=4.14.1
axe_package_sha256=e6b0ce02b84d892e2e33e403485e7f3d6c29e2be6df65daf44d89ba564139745

if [ -f "$dir/axe.min.js" ] && [ "$(cat "$dir/from" 2>/dev/null)" = "$axe_package_sha256" ]; then
  exit 0
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "fetch-axe-core.sh: npm is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
rm -rf "$dir"
mkdir -p "$dir/download"
tarball=$dir/download/$axe_package-$axe_package_version.tgz
if ! (cd "$dir/download" && npm pack --silent "$axe_package@$axe_package_version" >/dev/null); then
  echo "fetch-axe-core.sh: cannot get $axe_package $axe_package_version from npm" >&2
  rm -rf "$dir"
  exit 1
fi
if ! echo "$axe_package_sha256  $tarball" | sha256sum --check --status; then
  echo "fetch-axe-core.sh: $tarball does not have the SHA-256 it must have" \
    "($axe_package_sha256); not used" >&2
  rm -rf "$dir"
  exit 1
fi
tar -xzf "$tarball" -C "$dir/download" package/axe.min.js package/LICENSE
mv "$dir/download/package/axe.min.js" "$dir/download/package/LICENSE" "$dir/"
rm -rf "$dir/download"
echo "$axe_package_sha256" >"$dir/from"
