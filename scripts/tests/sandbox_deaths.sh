#!/usr/bin/env bash
# Shows from the host that a sandbox never ends without a word: a command ended by a
# signal is named with it (and its status passes through), and so is the end of the
# board's first process by a kill from outside, which takes the command with it.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$top/build/bin}
fail() { echo "FAIL: $*"; exit 1; }
board=$(mktemp -d /tmp/vq-deaths.XXXXXX)
trap 'rm -rf "$board" "$board.err"' EXIT

"$top/scripts/sandbox" --board "$board" --bin "$bin" -- sh -c 'kill -PIPE $$' 2> "$board.err"
rc=$?
[ $rc = 141 ] || fail "status $rc, not 141: $(cat "$board.err")"
grep -qx 'sandbox: sh ended by SIGPIPE (status 141)' "$board.err" || fail "no SIGPIPE named: $(cat "$board.err")"
grep -q 'the board ended' "$board.err" && fail "a command's end taken for the board's: $(cat "$board.err")"

# A command that kills its own process group ends the board with it, not the caller: the
# sandbox lives on to name the end. Run in a session of its own, so that a kill that gets
# out ends only this case.
setsid -w "$top/scripts/sandbox" --board "$board" --bin "$bin" -- sh -c 'kill -KILL 0' </dev/null 2> "$board.err"
rc=$?
[ $rc = 137 ] || fail "status $rc, not 137: $(cat "$board.err")"
grep -qx 'sandbox: the board ended before its command did: SIGKILL (status 137)' "$board.err" ||
  fail "a kill of the board's process group reached the caller: $(cat "$board.err")"

# The board's first process (bwrap's child, named in sandbox.info) killed from the host.
# The files of the board killed above go first: the wait below must see this board's.
rm -f "$board/.frame/sandbox.info" "$board/.frame/board.sock"
"$top/scripts/sandbox" --board "$board" --bin "$bin" -- sleep 600 2> "$board.err" &
sandbox=$!
for _ in $(seq 600); do
  child=$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$board/.frame/sandbox.info" 2>/dev/null)
  [ -n "$child" ] && [ -e "$board/.frame/board.sock" ] && break
  sleep 0.05
done
[ -n "${child:-}" ] || fail "no child-pid in sandbox.info"
kill -KILL "$child"
wait $sandbox
rc=$?
[ $rc -ne 0 ] || fail "the sandbox ended with 0 after its board was killed"
grep -q '^sandbox: the board ended before its command did: ' "$board.err" || fail "the board's end not named: $(cat "$board.err")"
echo "PASS"
