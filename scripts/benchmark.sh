#!/usr/bin/env bash
# Builds and runs the benchmarks, printing their figures:
#   - the download benchmark: a 128-channel image (4096 characters) read from the simulated
#     radio at the real line rate over a pseudo-terminal, the same image uploaded to a radio
#     that paces what it receives too (the PC's side held to the line's pace), then a download
#     from a radio that answers the wake-up and stays silent; wall time, CPU time and CPU share
#     of each, and the upload's times against the line's;
#   - the shop log's cost per job (open, digests, the row begun and completed, on the build
#     folder's disk) against a 16-channel load's time;
#   - the fleet: a job's cost in the SQLite log and in PostgreSQL on loopback (a server of its
#     own), and radiolog radios on 100,000 jobs of 5,000 radios in each store;
#   - the CPU of a bench run (writeradio --repeat) waiting for a radio: the real program on a
#     simulated radio that never answers, for 30 seconds, against the mark of 0.1 % of wall;
#   - radioprog-web's figures (bench/web_benchmark.py): the page's first load and a save of a
#     128-channel personality, round trip on loopback, and the server's CPU while a load runs.
# Takes about 2 and a half minutes.
# The benchmarks (bench/) and the programs they run are a Release build, as the package's are,
# without the tests, in build-benchmark/ (BUILD_DIR names another folder).
# Arguments go to the download benchmark (--channels 16 for a 25-second run).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build="${BUILD_DIR:-build-benchmark}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --build "$build" --target download_benchmark log_benchmark fleet_benchmark radiosim \
  radioprog-web writeradio -j"$jobs" >/dev/null
status=0
"$build/bench/download_benchmark" "$@" || status=$?
echo
"$build/bench/log_benchmark" "$build" || status=$?
echo
"$build/bench/fleet_benchmark" "$build" || status=$?

# The CPU time a process has used, in nanoseconds: the scheduler's own count where the kernel
# keeps it, else user and system time in clock ticks.
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then
    awk '{ print $1 }' "/proc/$1/schedstat"
  else
    awk -v tick="$(getconf CLK_TCK)" '{ printf "%.0f\n", ($14 + $15) * 1e9 / tick }' "/proc/$1/stat"
  fi
}

# A bench run waiting for a radio: one wake-up call every two seconds, the line sleeping in
# between.
bench_wait_benchmark() {
  local work sim bench cpu0 cpu1 t0 t1
  work=$(mktemp -d)
  mkdir "$work/batch"
  cp examples/uhf16.pers "$work/crew.pers"
  "$build/bin/radiosim" --silent --link "$work/radio" --quiet >"$work/radiosim.log" 2>&1 &
  sim=$!
  for _ in $(seq 50); do [ -e "$work/radio" ] && break; sleep 0.1; done
  RADIO_COM1="$work/radio" RADIO_DRIVE_ROOT="$work" RADIO_BACKUP_DIR="$work/backups" \
    "$build/bin/writeradio" --no-log --quiet \
    --repeat --stamped "$work/batch" "$work/crew.pers" 2>"$work/writeradio.log" &
  bench=$!
  sleep 2 # started, and waiting
  cpu0=$(cpu_ns "$bench")
  t0=$(date +%s%N)
  echo "bench run: writeradio --repeat waiting for a radio that never comes (30 s)..."
  sleep 30
  cpu1=$(cpu_ns "$bench")
  t1=$(date +%s%N)
  kill -TERM "$bench" "$sim"
  wait "$bench" "$sim" || true
  awk -v cpu=$((cpu1 - cpu0)) -v wall=$((t1 - t0)) 'BEGIN {
    share = 100 * cpu / wall
    printf "wall time                %.3f s\n", wall / 1e9
    printf "CPU time, writeradio     %.4f s = %.3f %% of wall  (target: under 0.1 %%: %s)\n",
      cpu / 1e9, share, share < 0.1 ? "met" : "MISSED"
    exit share < 0.1 ? 0 : 1
  }' || status=1
  grep -q 'stopped between radios: 0 loaded' "$work/writeradio.log" ||
    { echo "the bench run did not end as asked:"; cat "$work/writeradio.log"; status=1; }
  rm -rf "$work"
}
echo
bench_wait_benchmark
echo
# Debian's python3 (the benchmark needs nothing beyond its standard library).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" bench/web_benchmark.py --bin "$build/bin" --examples examples || status=$?
exit "$status"
