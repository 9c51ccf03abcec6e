#!/usr/bin/env bash
# scripts/install-deps.sh against a fake machine: its dpkg-query, apt-get, sudo and id are
# small scripts in a folder that is the whole PATH, so nothing is installed and the cases do
# not depend on who runs the test. Argument: the path of install-deps.sh.
set -u
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
ln -s "$(command -v grep)" "$bin/grep"
ln -s "$(command -v env)" "$bin/env"

# FAKE_UID: what id -u says. FAKE_INSTALLED: "package:arch" words that dpkg-query reports
# as installed. FAKE_SUDO: absent, nopass (sudo -n works) or password (sudo -n fails).
cat >"$bin/id" <<'SCRIPT'
#!/bin/bash
echo "$FAKE_UID"
SCRIPT
cat >"$bin/dpkg" <<'SCRIPT'
#!/bin/bash
[ "$1" = --print-architecture ] && echo amd64
SCRIPT
cat >"$bin/dpkg-query" <<'SCRIPT'
#!/bin/bash
package=${!#}
found=1
for entry in $FAKE_INSTALLED; do
  if [ "${entry%%:*}" = "$package" ]; then
    echo "${entry#*:} install ok installed"
    found=0
  fi
done
exit $found
SCRIPT
cat >"$bin/apt-get" <<'SCRIPT'
#!/bin/bash
echo "apt-get $*" >>"$FAKE_LOG"
SCRIPT
cat >"$bin/sudo.fake" <<'SCRIPT'
#!/bin/bash
if [ "$1" = -n ]; then
  [ "$FAKE_SUDO" = nopass ]
  exit
fi
echo "sudo:" >>"$FAKE_LOG"
exec "$@"
SCRIPT
chmod +x "$bin"/*

all="cmake:amd64 g++:amd64 make:amd64 libgtest-dev:amd64 libcli11-dev:all
  libtomlplusplus-dev:amd64 scdoc:amd64 man-db:amd64 clang-14:amd64 libclang-rt-14-dev:amd64
  clang-format-14:amd64 dpkg-dev:all file:amd64 bash-completion:all libsqlite3-dev:amd64
  nlohmann-json3-dev:all sqlite3:amd64 python3:amd64 libcpp-httplib-dev:amd64 chromium:amd64
  chromium-driver:amd64 python3-selenium:all libpq-dev:amd64 pkg-config:amd64 postgresql:all npm:all"
# Everything but cmake and scdoc; libgtest-dev only for another architecture.
some="g++:amd64 make:amd64 libgtest-dev:arm64 libcli11-dev:all libtomlplusplus-dev:amd64
  man-db:amd64 clang-14:amd64 libclang-rt-14-dev:amd64 clang-format-14:amd64 dpkg-dev:all
  file:amd64 bash-completion:all libsqlite3-dev:amd64 nlohmann-json3-dev:all sqlite3:amd64
  python3:amd64 libcpp-httplib-dev:amd64 chromium:amd64 chromium-driver:amd64 python3-selenium:all
  libpq-dev:amd64 pkg-config:amd64 postgresql:all npm:all"

failures=0
fail() {
  echo "FAIL ($case_name): $*"
  failures=$((failures + 1))
}

# run <uid> <sudo> <installed>: runs the script, sets status, out, err and log.
run() {
  rm -f "$bin/sudo" "$work/log"
  touch "$work/log"
  [ "$2" != absent ] && cp "$bin/sudo.fake" "$bin/sudo"
  status=0
  PATH=$bin FAKE_UID=$1 FAKE_SUDO=$2 FAKE_INSTALLED=$3 FAKE_LOG=$work/log \
    /bin/bash "$script" </dev/null >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  log=$(cat "$work/log")
}

case_name="everything installed"
run 1000 absent "$all"
[ "$status" -eq 0 ] || fail "exit $status"
[ -z "$out$err$log" ] || fail "printed or installed something: $out$err$log"

missing_line="apt-get update && apt-get install -y cmake libgtest-dev scdoc"
for sudo in absent password; do
  case_name="a user, sudo $sudo"
  run 1000 "$sudo" "$some"
  [ "$status" -ne 0 ] || fail "exit 0"
  [ -z "$out" ] || fail "standard output: $out"
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "not one line: $err"
  [[ $err == *"as root, run: $missing_line" ]] || fail "no install line: $err"
  [ -z "$log" ] || fail "installed: $log"
done

case_name="a user with sudo"
run 1000 nopass "$some"
[ "$status" -eq 0 ] || fail "exit $status: $err"
[ "$log" = "sudo:
apt-get update -qq
sudo:
apt-get install -y -qq cmake libgtest-dev scdoc" ] || fail "installed: $log"

case_name="root"
run 0 absent "$some"
[ "$status" -eq 0 ] || fail "exit $status: $err"
[ "$log" = "apt-get update -qq
apt-get install -y -qq cmake libgtest-dev scdoc" ] || fail "installed: $log"

exit $((failures > 0))
