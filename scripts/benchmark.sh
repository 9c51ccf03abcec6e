#!/usr/bin/env bash
# Builds and runs the benchmarks, printing their figures:
#   - the download benchmark: a 128-channel image (4096 characters) read from the simulated
#     radio at the real line rate over a pseudo-terminal, the same image uploaded to a radio
#     that paces what it receives too (the PC's side held to the line's pace), then a download
#     from a radio that answers the wake-up and stays silent; wall time, CPU time and CPU share
#     of each, and the upload's times against the line's;
#   - the shop log's cost per job (open, digests, the row begun and completed, on the build
#     folder's disk) against a 16-channel load's time;
#   - radioprog-web's figures (web/web_benchmark.py): the page's first load and a save of a
#     128-channel personality, round trip on loopback, and the server's CPU while a load runs.
# Takes about 2 minutes.
# Arguments go to the download benchmark (--channels 16 for a 25-second run). BUILD_DIR names
# another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${BUILD_DIR:-build}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$build" --target download_benchmark log_benchmark radiosim radioprog-web \
  -j"$jobs" >/dev/null
status=0
"$build/radiosim/download_benchmark" "$@" || status=$?
echo
"$build/shoplog/log_benchmark" "$build" || status=$?
echo
# Debian's python3 (the benchmark needs nothing beyond its standard library).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" web/web_benchmark.py --bin "$build/bin" --examples examples || status=$?
exit "$status"
