#!/usr/bin/env bash
# Shows from the host that a sandbox cannot touch the machine: the real `date -s` (not
# the board's stand-in on PATH), a write to /tmp and a bind to port 22345 inside act on
# the board only; a kept board's next run finds no pid file or marker of the last; a
# shell that scripts/ctl opens in a running board starts in the board's root, not the host's.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$top/build/bin}
probe=vq-sandbox-probe-$$
fail() { echo "FAIL: $*"; exit 1; }

before=$(date +%s)
board=$(mktemp -d /tmp/vq-iso.XXXXXX)
trap 'rm -rf "$board"' EXIT
"$top/scripts/sandbox" --board "$board" --bin "$bin" -- sh -c "
  /bin/date -s '2001-01-01 00:00:00' >/dev/null 2>&1 && echo date-changed
  echo inside > /tmp/$probe
  exec socat -u TCP-LISTEN:22345,bind=127.0.0.1,reuseaddr OPEN:/dev/null & sleep 0.5
  ss -ltn | grep -q ':22345 ' && echo port-bound
" > "$board.out" 2>&1 || fail "sandbox exited non-zero: $(cat "$board.out")"
out=$(cat "$board.out"); rm -f "$board.out"

grep -q date-changed <<<"$out" && fail "date -s succeeded inside the sandbox"
[ "$(date +%s)" -ge "$before" ] || fail "host clock went back"
[ -e "/tmp/$probe" ] && fail "write to /tmp reached the host"
[ "$(cat "$board/tmp/$probe")" = inside ] || fail "write to /tmp did not land on the board"
grep -q port-bound <<<"$out" || fail "port 22345 could not be bound inside: $out"
ss -ltn 2>/dev/null | grep -q '127.0.0.1:22345 ' && fail "port 22345 bound on the host"
# A kept board's next run starts as after a power-on: the last run's pid files and markers
# are gone, what the device stores is kept.
"$top/scripts/sandbox" --board "$board" --bin "$bin" -- sh -c '
  echo 2 > /var/run/vq_watchdog.pid; : > /tmp/lvgl_ui_active; echo kept > /userdata/probe' ||
  fail "sandbox exited non-zero on the kept board"
[ -e "$board/var/run/vq_watchdog.pid" ] || fail "the pid file was not written"
kept=$("$top/scripts/sandbox" --board "$board" --bin "$bin" -- sh -c '
  ls /var/run /tmp | grep -E "vq_watchdog.pid|lvgl_ui_active"; cat /userdata/probe') ||
  fail "sandbox exited non-zero on the kept board's second run"
[ "$kept" = kept ] || fail "a kept board's second run saw: $kept"

# scripts/ctl shell: the working folder is the board's root, and every command can use it.
"$top/scripts/sandbox" --board "$board" --bin "$bin" -- sleep 600 </dev/null >/dev/null 2>&1 &
sandbox=$!
trap 'kill -TERM "$sandbox" 2>/dev/null; wait "$sandbox" 2>/dev/null; rm -rf "$board"' EXIT
for _ in $(seq 150); do [ -s "$board/.frame/sandbox.info" ] && [ -S "$board/.frame/board.sock" ] && break; sleep 0.2; done
shell_out=$("$top/scripts/ctl" --board "$board" shell sh -c 'pwd; ls -a .; echo ---; ls -a /' 2>"$board.err") ||
  fail "scripts/ctl shell failed: $(cat "$board.err")"
shell_err=$(cat "$board.err"); rm -f "$board.err"
[ -z "$shell_err" ] || fail "scripts/ctl shell complained: $shell_err"
[ "$(head -n 1 <<<"$shell_out")" = / ] || fail "scripts/ctl shell started in $(head -n 1 <<<"$shell_out")"
here=$(sed -n '2,/^---$/p' <<<"$shell_out" | sed '$d')
root=$(sed -n '/^---$/,$p' <<<"$shell_out" | sed 1d)
[ "$here" = "$root" ] || fail "scripts/ctl shell's working folder is not the board's root: $here"
grep -qx board <<<"$root" || fail "the board's root holds no /board: $root"
echo "sandbox isolation: ok"
