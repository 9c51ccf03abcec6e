#!/usr/bin/env bash
# A short demonstration: builds the programs and prints the report of the example 16-channel
# UHF personality.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh

echo "== printpers examples/uhf16.pers =="
build/bin/printpers examples/uhf16.pers
echo
