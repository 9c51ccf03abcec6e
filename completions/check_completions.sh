#!/usr/bin/env bash
# Runs each program's bash completion as bash-completion does on a Tab, in a folder of known
# files, and checks what it offers. Arguments: the folder of the completion files, and
# optionally the folder of the programs, whose --help must list no option the completion
# does not offer.
# Exit 77 (skipped) when bash-completion is not installed.
set -u
export LC_ALL=C
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
  echo "bash-completion is not installed: completions not checked"
  exit 77
fi
completions=$(cd "$1" && pwd)
bin=
if [ -n "${2:-}" ]; then
  bin=$(cd "$2" && pwd) || exit 1
fi
# shellcheck source=/dev/null
source "$bash_completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.pers b.txt ./-x.pers
mkdir sub

# What completing the last word of a command line offers, sorted, one line.
offered() {
  local program=$1
  shift
  # shellcheck source=/dev/null
  source "$completions/$program"
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "_$program" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failures=0
words=()
# expected | command line (the last word is the one being completed)
while IFS='|' read -r expected line; do
  [ -z "$line" ] && continue
  eval "words=($line)"
  got=$(offered "${words[@]}")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $line -> '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
done <<'CASES'
--backup|writeradio --ba
--no-backup --no-log --no-verify|writeradio --n
--no-backup|writeradio --no-b
-x.pers a.pers b.txt sub|writeradio ''
-x.pers a.pers b.txt sub|writeradio --backup ''
a.pers|writeradio --backup=a
-x.pers|writeradio -- -
-x.pers|writeradio --quiet -- -
--log --log-required|writeradio --log
-x.pers a.pers b.txt sub|writeradio --log ''
--repeat|writeradio --rep
--stamped|writeradio --repeat --sta
sub|writeradio --repeat --stamped ''
--allow-same|writeradio --al
-x.pers a.pers b.txt sub|writeradio --repeat ''
-x.pers a.pers b.txt sub|readradio --log ''
--no-log|readradio --no
--retries|readradio --r
COM1 COM2 COM3 COM4|writeradio --port C
COM1 COM2 COM3 COM4|readradio --port C
--list-ports --log --log-required|readradio --l
--port|writeradio --p
--force|readradio --f
0 1 2 3 4 5|readradio --retries ''
-x.pers a.pers b.txt sub|readradio a.pers ''
-x.pers|readradio -- -
--help|printpers --h
|printpers --q
-x.pers a.pers b.txt sub|printpers a.pers ''
-x.pers|printpers -- -
--channels|radiosim --ch
128 16 2 4|radiosim --channels ''
0 1 2 3 4 5|radiosim --band ''
-x.pers a.pers b.txt sub|radiosim --image ''
|radiosim --noise-every ''
--corrupt-block|radiosim --co
--no-browser|radioprog-web --no
sub|radioprog-web --folder ''
|radioprog-web --port ''
check diff export import new|perstool ''
diff|perstool d
--version|perstool --v
--loaded|perstool diff --l
--band|perstool new --model 16 --b
--model|perstool new --m
128 16 2 4|perstool new --model ''
0 1 2 3 4 5 UHF403-440 UHF440-470 UHF470-512 VHF136-153 VHF150-174|perstool new --model 16 --band ''
UHF403-440 UHF440-470 UHF470-512|perstool new --band U
--force|perstool import --f
--force|perstool new --model 4 --f
|perstool check --f
-x.pers a.pers b.txt sub|perstool export ''
a.pers|perstool diff a.pers a
-x.pers|perstool check -- -
export list radio radios show stats|radiolog ''
--log|radiolog --l
-x.pers a.pers b.txt sub|radiolog --log ''
csv json|radiolog export --format ''
download_suspect file_problem interrupted load_differs not_loadable ok radio_failed unfinished|radiolog list --result ''
load_differs|radiolog stats --result l
readradio writeradio|radiolog list --program ''
-x.pers a.pers b.txt sub|radiolog list --file ''
--limit|radiolog list --li
|radiolog export --li
--since|radiolog stats --s
CASES

# With the programs' folder as the second argument: every option that a program's --help (or
# a perstool command's --help) lists is offered after "-".
if [ -n "$bin" ]; then
  while read -r program command; do
    help_words=("$program")
    [ -n "$command" ] && help_words+=("$command")
    listed=$("$bin/$program" "${help_words[@]:1}" --help |
      grep -oE '^  -[-a-z,]+' | tr ',' '\n' | tr -d ' ' | sort -u)
    if [ -z "$listed" ]; then
      echo "FAIL: ${help_words[*]} --help lists no option"
      failures=$((failures + 1))
    fi
    offered_now=" $(offered "${help_words[@]}" -) "
    for option in $listed; do
      if [[ $offered_now != *" $option "* ]]; then
        echo "FAIL: ${help_words[*]} --help lists $option, the completion does not offer it"
        failures=$((failures + 1))
      fi
    done
  done <<'PROGRAMS'
writeradio
readradio
printpers
radiosim
radioprog-web
perstool
perstool export
perstool import
perstool check
perstool diff
perstool new
radiolog
radiolog list
radiolog show
radiolog export
radiolog stats
PROGRAMS
fi
exit $((failures > 0))
