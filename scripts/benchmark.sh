#!/usr/bin/env bash
# Builds and runs the download benchmark: a 128-channel image (4096 characters) read from the
# simulated radio at the real line rate over a pseudo-terminal, then a download from a radio
# that answers the wake-up and stays silent. Prints wall time, CPU time and CPU share of each.
# Takes about 42 seconds.
# Arguments go to the benchmark (--channels 16 for a 10-second run). BUILD_DIR names another
# build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target download_benchmark -j"$(nproc)" >/dev/null
exec "$build/radiosim/download_benchmark" "$@"
