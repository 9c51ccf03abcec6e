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
#   - a bench radio's time against a single load's at the line's pace (within 1 %);
#   - a bench of 1, 2 and 4 cables at once: radios an hour per cable against the line's limit,
#     and the process's CPU;
#   - radioprog-web's figures (bench/web_benchmark.py): the page's first load and a save of a
#     128-channel personality, round trip on loopback, and the server's CPU while a load runs.
# Takes about 8 minutes.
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
# A bench radio's time against a single load's, at the line's pace: writeradio FILE, then
# writeradio --repeat 1 FILE, each against a fresh simulated radio that is on the line from the
# start, both with the read first and the check. A bench radio is woken once and identified
# once, as a single load is, so the two differ only by what the bench run does around its load.
bench_radio_benchmark() {
  local work sim t0 t1 single bench_time run
  work=$(mktemp -d)
  mkdir "$work/batch"
  cp examples/uhf16.pers "$work/crew.pers"
  # The time of one writeradio run, in nanoseconds, against a fresh paced radio.
  timed_load() {
    rm -f "$work/radio"
    "$build/bin/radiosim" --pace --band 3 --link "$work/radio" --quiet >>"$work/radiosim.log" 2>&1 &
    sim=$!
    for _ in $(seq 50); do [ -e "$work/radio" ] && break; sleep 0.1; done
    t0=$(date +%s%N)
    RADIO_COM1="$work/radio" RADIO_DRIVE_ROOT="$work" RADIO_BACKUP_DIR="$work/backups" \
      "$build/bin/writeradio" --no-log --quiet "$@" 2>>"$work/writeradio.log" ||
      { echo "the load failed:" >&2; cat "$work/writeradio.log" >&2; }
    t1=$(date +%s%N)
    kill -TERM "$sim"
    wait "$sim" || true
    echo $((t1 - t0))
  }
  # Each twice, the slower taken: the simulated radio's hold on the PC's sending now and then
  # lets a burst through, which only ever makes a run faster than the line.
  slower() { [ "$1" -gt "$2" ] && echo "$1" || echo "$2"; }
  echo "bench radio: a 16-channel load at the line's pace, alone and as a bench run's radio," \
    "each twice..."
  single=$(slower "$(timed_load "$work/crew.pers")" "$(timed_load "$work/crew.pers")")
  bench_time=0
  for run in 1 2; do
    rm -rf "$work/batch"/*
    bench_time=$(slower "$bench_time" \
      "$(timed_load --repeat 1 --stamped "$work/batch" "$work/crew.pers")")
  done
  single_load_ns=$single
  awk -v single="$single" -v bench="$bench_time" 'BEGIN {
    excess = 100 * (bench - single) / single
    printf "single load              %.2f s\n", single / 1e9
    printf "bench radio              %.2f s = %+.2f %% of a single load  (target: within 1 %%: %s)\n",
      bench / 1e9, excess, (excess < 1 && excess > -1) ? "met" : "MISSED"
    exit (excess < 1 && excess > -1) ? 0 : 1
  }' || status=1
  rm -rf "$work"
}
# A bench of 1, 2 and 4 cables at once at the line's pace: one radio on each cable (radiosim
# --link for each), plugged in after a second, loaded with its read first and its check by one
# writeradio --repeat with a --port for each cable. Radios an hour per cable, against the line's
# limit (one load back to back: the single load's time above, about 29.6 s), and the process's
# CPU against its wall time.
bench_cables_benchmark() {
  local work sim cables k limit one_rate=0 rate wall user system wall2 user2 system2
  local -a ports links envs
  work=$(mktemp -d)
  echo "bench of several cables: one radio on each of 1, 2 and 4 cables at the line's pace," \
    "each twice..."
  limit=$(awk -v s="${single_load_ns:-29620000000}" 'BEGIN { printf "%.1f", 3600e9 / s }')
  # One run of the bench on `cables` cables: "WALL USER SYSTEM" in seconds.
  cables_run() {
    rm -rf "${work:?}"/* && mkdir "$work/batch"
    cp examples/uhf16.pers "$work/crew.pers"
    ports=() links=() envs=()
    for k in $(seq "$cables"); do
      links+=(--link "$work/radio$k")
      ports+=(--port "COM$k")
      envs+=("RADIO_COM$k=$work/radio$k")
    done
    "$build/bin/radiosim" --pace --band 3 --radios 1 --plug-in-after 1000 "${links[@]}" \
      --quiet >"$work/radiosim.log" 2>&1 &
    sim=$!
    for _ in $(seq 50); do [ -e "$work/radio$cables" ] && break; sleep 0.1; done
    TIMEFORMAT='%R %U %S'
    { time env "${envs[@]}" RADIO_DRIVE_ROOT="$work" RADIO_BACKUP_DIR="$work/backups" \
      "$build/bin/writeradio" --no-log --quiet --repeat "$cables" "${ports[@]}" \
      --stamped "$work/batch" "$work/crew.pers" 2>"$work/writeradio.log"; } 2>"$work/time" ||
      { echo "the bench run failed:" >&2; cat "$work/writeradio.log" >&2; }
    kill -TERM "$sim"
    wait "$sim" || true
    cat "$work/time"
  }
  for cables in 1 2 4; do
    # Twice, the slower taken, as for the single load above.
    read -r wall user system <<<"$(cables_run)"
    read -r wall2 user2 system2 <<<"$(cables_run)"
    if awk -v a="$wall2" -v b="$wall" 'BEGIN { exit !(a > b) }'; then
      wall=$wall2 user=$user2 system=$system2
    fi
    rate=$(awk -v w="$wall" 'BEGIN { printf "%.1f", 3600 / w }')
    [ "$cables" = 1 ] && one_rate=$rate
    awk -v n="$cables" -v w="$wall" -v u="$user" -v s="$system" -v r="$rate" -v one="$one_rate" \
      -v limit="$limit" 'BEGIN {
      cpu = 100 * (u + s) / w
      printf "%d cable%s  %6.2f s  %5.1f radios an hour per cable (line limit %.1f, %.3f of one " \
        "cable%s), CPU %.3f %% of wall (target: under 1 %%: %s)\n", n, n == 1 ? " " : "s", w, r,
        limit, r / one, n == 4 ? ", target 0.99: " (r / one >= 0.99 ? "met" : "MISSED") : "",
        cpu, cpu < 1 ? "met" : "MISSED"
      exit (cpu < 1 && (n != 4 || r / one >= 0.99)) ? 0 : 1
    }' || status=1
  done
  rm -rf "$work"
}
echo
bench_wait_benchmark
echo
bench_radio_benchmark
echo
bench_cables_benchmark
echo
# Debian's python3 (the benchmark needs nothing beyond its standard library).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" bench/web_benchmark.py --bin "$build/bin" --examples examples || status=$?
exit "$status"
