#!/usr/bin/env bash
# The whole cycle on a simulated radio, from text: build the programs, start a simulated
# 16-channel radio, build the example UHF personality from its text form (perstool import),
# load it into the radio, read the radio back into a new Personality file, and compare the two
# (perstool diff --loaded), ending with a verdict in plain words.
#
# Nothing here touches a real serial port or a tracked file: the simulated radio answers on a
# pseudo-terminal, RADIO_COM1 points the programs at it for this script only, and the files
# (the shop log of the two jobs too, RADIO_LOG) live in a scratch folder that is removed at the
# end.
#
#   scripts/demo.sh          the cycle above, on the command line
#   scripts/demo.sh --web    the simulated radio and the front end in the browser (radioprog-web)
#                            on a scratch folder with the examples; prints the address to open,
#                            and runs until Ctrl-C
set -euo pipefail
cd "$(dirname "$0")/.."
web=0
case "${1:-}" in
  --web) web=1 ;;
  "") ;;
  *)
    echo "usage: scripts/demo.sh [--web]" >&2
    exit 64
    ;;
esac

echo "1. Building the programs."
scripts/build.sh
bin="$(pwd)/build/bin"

work=$(mktemp -d)
radio_pid=
stop_radio() {
  if [ -n "$radio_pid" ]; then
    kill "$radio_pid" 2>/dev/null || true
    wait "$radio_pid" 2>/dev/null || true
    radio_pid=
  fi
}
cleanup() {
  stop_radio
  rm -rf "$work"
}
trap cleanup EXIT

# Ends the demo after a failed step, with the simulated radio's own account of it.
give_up() {
  echo
  echo "$1"
  if [ -s "$work/radio.log" ]; then
    echo "What the simulated radio said:"
    sed 's/^/    /' "$work/radio.log"
  fi
  exit 1
}

echo
echo "2. Starting a simulated 16-channel UHF 440 - 470 radio on a pseudo-terminal (no real port"
echo "   is used)."
# Its messages go to a log, so that stopping it at the end prints nothing. Band 3 is the band
# of examples/uhf16.toml: a load into a radio of another band is refused.
"$bin/radiosim" --channels 16 --band 3 --image "$work/radio.img" --link "$work/radio" --quiet \
  >"$work/radio.log" 2>&1 &
radio_pid=$!
for _ in $(seq 100); do
  [ -e "$work/radio" ] && break
  sleep 0.05
done
[ -e "$work/radio" ] || give_up "The simulated radio did not start."
export RADIO_COM1="$work/radio"
# No Site file under this root, so the programs use COM1.
export RADIO_DRIVE_ROOT="$work"
# The demo's jobs go into a shop log of its own, not the user's.
export RADIO_LOG="$work/shop.sqlite"
# What the radio held before the load is kept in the scratch folder, not among the user's own.
export RADIO_BACKUP_DIR="$work/backups"
echo "   The radio is ready; RADIO_COM1 points at it."

if [ "$web" -eq 1 ]; then
  mkdir "$work/folder"
  cp examples/*.pers "$work/folder/"
  echo
  echo "3. Starting the front end on a scratch folder with the example personalities. Open the"
  echo "   address below in a browser on this machine (it opens by itself where there is a"
  echo "   desktop); Ctrl-C ends the demo and removes the folder."
  status=0
  # In the foreground, so that Ctrl-C reaches it; the radio is stopped at the end.
  "$bin/radioprog-web" --folder "$work/folder" || status=$?
  exit "$status"
fi

echo
echo "3. Building the personality from its text form examples/uhf16.toml with perstool import,"
echo "   and loading it into the radio with writeradio, which first reads the radio (is it a"
echo "   16-channel UHF radio? what does it hold?), then loads it and reads it back to check it."
"$bin/perstool" import examples/uhf16.toml "$work/uhf16.pers" ||
  give_up "perstool could not build the personality from examples/uhf16.toml."
status=0
"$bin/writeradio" "$work/uhf16.pers" || status=$?
[ "$status" -eq 0 ] || give_up "The load failed: writeradio ended with exit code $status."
echo "   The load worked: writeradio kept what the radio held before ($(ls "$work/backups")),"
echo "   sent all 16 channels, read the radio back and found in it what it had sent, and stamped"
echo "   the copy with today's date and the radio's identification."

echo
echo "4. Reading the radio back into a new file, readback.pers, with readradio."
status=0
"$bin/readradio" "$work/readback.pers" || status=$?
[ "$status" -eq 0 ] || give_up "The read failed: readradio ended with exit code $status."
echo "   The read worked: readback.pers holds what the radio holds. Its report:"
# Indented, without the form feed that ends a report for the printer.
(cd "$work" && "$bin/printpers" readback.pers) | tr -d '\f' |
  awk '{ print ($0 == "" ? "" : "    " $0) }'
echo "   Both jobs are recorded in the shop log (radiolog list):"
"$bin/radiolog" list | sed 's/^/    /'
echo

echo "5. Comparing what was loaded with what the radio holds."
stop_radio

# With perstool: the fields a load puts into the radio and a read brings back.
compare_with_perstool() {
  local status=0
  "$bin/perstool" diff --loaded "$work/uhf16.pers" "$work/readback.pers" >"$work/diff.txt" ||
    status=$?
  if [ "$status" -eq 0 ]; then
    return 0
  fi
  sed 's/^/    /' "$work/diff.txt"
  return 1
}

if compare_with_perstool; then
  echo "   Every frequency, code, flag and option came back as it was loaded. The radio keeps"
  echo "   no radio text, date or software id (they stay in the file), and holds each tone to"
  echo "   the resolution of its tone timer."
  echo "Verdict: the radio holds what was loaded; only the stamp and the quantised tones differ."
else
  echo "Verdict: the radio does NOT hold what was loaded (the differences are above)."
  exit 1
fi
