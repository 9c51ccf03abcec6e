#!/usr/bin/env bash
# The whole cycle on the simulated radio, from text: build the programs, build the example
# 16-channel UHF personality from its text form (perstool import), load it into a simulated
# radio, read the radio back into a new Personality file, print the reports of both files, and
# compare what the radio holds (perstool diff --loaded).
#
# Nothing here touches a real serial port: the simulated radio answers on a pseudo-terminal,
# and RADIO_COM1 points the programs at it for this script only.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh
bin="$(pwd)/build/bin"

work=$(mktemp -d)
radio_pid=
cleanup() {
  if [ -n "$radio_pid" ]; then
    kill "$radio_pid" 2>/dev/null || true
    wait "$radio_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh simulated 16-channel radio, reachable at $work/radio.
"$bin/radiosim" --channels 16 --image "$work/radio.img" --link "$work/radio" --quiet &
radio_pid=$!
for _ in $(seq 100); do
  [ -e "$work/radio" ] && break
  sleep 0.05
done
if [ ! -e "$work/radio" ]; then
  echo "demo: the simulated radio did not start" >&2
  exit 1
fi
export RADIO_COM1="$work/radio"
# No Site file under this root, so the programs use COM1.
export RADIO_DRIVE_ROOT="$work"

echo "== perstool import uhf16.toml uhf16.pers  (build the personality from its text form) =="
"$bin/perstool" import examples/uhf16.toml "$work/uhf16.pers"
echo

echo "== writeradio uhf16.pers  (load the example into the simulated radio) =="
status=0
"$bin/writeradio" "$work/uhf16.pers" || status=$?
echo "exit code $status"
[ "$status" -eq 0 ] || exit "$status"
echo
echo "== readradio readback.pers  (read the radio back into a new file) =="
status=0
"$bin/readradio" "$work/readback.pers" || status=$?
echo
echo "exit code $status"
[ "$status" -eq 0 ] || exit "$status"
echo

echo "== printpers uhf16.pers  (what was loaded, now stamped with today's date) =="
(cd "$work" && "$bin/printpers" uhf16.pers)
echo
echo
echo "== printpers readback.pers  (what the radio holds) =="
(cd "$work" && "$bin/printpers" readback.pers)
echo
echo
echo "== differences between the two reports =="
diff <(cd "$work" && "$bin/printpers" uhf16.pers | tail -n +3) \
  <(cd "$work" && "$bin/printpers" readback.pers | tail -n +3) || true
echo
echo "== perstool diff uhf16.pers readback.pers  (every field that differs) =="
(cd "$work" && "$bin/perstool" diff uhf16.pers readback.pers) || true
echo
echo "== perstool diff --loaded uhf16.pers readback.pers  (only what the radio holds) =="
status=0
(cd "$work" && "$bin/perstool" diff --loaded uhf16.pers readback.pers) || status=$?
echo "exit code $status (0: the radio holds what was loaded)"
echo
echo "The radio holds no radio text, last-used date or software id; tones come back to the"
echo "resolution of the radio's tone timer, and a table not in JX format sends tone B in the"
echo "place of tone D. Every frequency, code, flag and option comes back as it was loaded."
