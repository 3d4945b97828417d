#!/usr/bin/env bash
# Shows from the host that a sandbox never ends without a word: a command ended by a
# signal is named with it (and its status passes through), and so is the end of the
# board's first process by a kill from outside, which takes the command with it. A
# terminal's Ctrl-C (on a pseudo-terminal, as a person types it) and a SIGTERM or SIGHUP
# to the sandbox reach a program inside as a stop signal that it handles; a board that
# does not stop is ended after a bound; a kill of the board's process group from inside
# leaves the caller alive, at a terminal and without one; scripts/ctl shell hands a
# terminal's Ctrl-C on to its command as a hang-up.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$top/build/bin}
fail() { echo "FAIL: $*"; exit 1; }
board=$(mktemp -d /tmp/vq-deaths.XXXXXX)
trap 'rm -rf "$board" "$board.err"' EXIT
on_pty() { python3 "$top/scripts/tests/on_pty.py" "$@"; }
# A program that stops on SIGINT or SIGTERM, saying so in the board's /tmp/stopped.
stopper='trap "echo handled > /tmp/stopped; exit 0" INT TERM; : > /tmp/ready; sleep 600 & wait $!'
fresh() { rm -rf "$board/tmp"; mkdir -p "$board/tmp"; }  # no ready file of the last case

"$top/scripts/sandbox" --board "$board" --bin "$bin" -- sh -c 'kill -PIPE $$' 2> "$board.err"
rc=$?
[ $rc = 141 ] || fail "status $rc, not 141: $(cat "$board.err")"
grep -qx 'sandbox: sh ended by SIGPIPE (status 141)' "$board.err" || fail "no SIGPIPE named: $(cat "$board.err")"
grep -q 'the board ended' "$board.err" && fail "a command's end taken for the board's: $(cat "$board.err")"

# A command that kills its own process group ends the board with it, not the caller: the
# sandbox lives on to name the end, and the shell that called it goes on. Without a
# terminal the case runs in a session of its own, so that a kill that gets out ends only
# this case; at a terminal the pseudo-terminal's session is the case's own.
caller="\"$top/scripts/sandbox\" --board \"$board\" --bin \"$bin\" -- sh -c 'kill -KILL 0' 2> \"$board.err\"; echo caller alive: \$?"
for at in "no terminal" terminal; do
  rm -f "$board.err"
  if [ "$at" = terminal ]; then
    out=$(on_pty -- sh -c "$caller")
  else
    out=$(setsid -w sh -c "$caller" </dev/null)
  fi
  [ "$out" = "caller alive: 137" ] || fail "$at: a kill of the board's process group reached the caller: $out $(cat "$board.err" 2>/dev/null)"
  grep -qx 'sandbox: the board ended before its command did: SIGKILL (status 137)' "$board.err" ||
    fail "$at: the board's end not named: $(cat "$board.err")"
done

# Ctrl-C at a terminal, with the terminal or a pipe as input: the program inside runs its
# trap and the sandbox ends with its status.
for input in "" --pipe; do
  fresh
  out=$(on_pty $input --ctrl-c-after "$board/tmp/ready" -- "$top/scripts/sandbox" --board "$board" --bin "$bin" -- sh -c "$stopper")
  rc=$?
  [ "$(cat "$board/tmp/stopped" 2>/dev/null)" = handled ] || fail "Ctrl-C ${input:+with a pipe as input }did not reach the program inside (status $rc): $out"
  [ $rc = 0 ] || fail "Ctrl-C ${input:+with a pipe as input }: status $rc, not the program's 0: $out"
done

# SIGTERM and SIGHUP to the sandbox reach the program the same way.
for sig in TERM HUP; do
  fresh
  "$top/scripts/sandbox" --board "$board" --bin "$bin" -- sh -c "$stopper" </dev/null 2> "$board.err" &
  sandbox=$!
  for _ in $(seq 600); do [ -e "$board/tmp/ready" ] && break; sleep 0.05; done
  kill -$sig $sandbox
  wait $sandbox
  rc=$?
  [ "$(cat "$board/tmp/stopped" 2>/dev/null)" = handled ] || fail "SIG$sig did not reach the program inside (status $rc): $(cat "$board.err")"
  [ $rc = 0 ] || fail "SIG$sig: status $rc, not the program's 0: $(cat "$board.err")"
done

# A board whose program ignores the stop signal is ended after the bound, and says so.
fresh
"$top/scripts/sandbox" --board "$board" --bin "$bin" -- sh -c 'trap "" TERM; : > /tmp/ready; sleep 600' </dev/null 2> "$board.err" &
sandbox=$!
for _ in $(seq 600); do [ -e "$board/tmp/ready" ] && break; sleep 0.05; done
kill -TERM $sandbox
wait $sandbox
rc=$?
[ $rc = 137 ] || fail "a board that did not stop: status $rc, not 137: $(cat "$board.err")"
grep -qx 'sandbox: the board did not stop within 10 s of the SIGTERM passed on to it; it is ended' "$board.err" ||
  fail "a board that did not stop was not named: $(cat "$board.err")"

# scripts/ctl shell COMMAND at a terminal, typed in a shell with job control: Ctrl-C reaches
# the command as a hang-up, which it handles, and scripts/ctl ends with its status.
fresh
rm -f "$board/.frame/sandbox.info" "$board/.frame/board.sock"
"$top/scripts/sandbox" --board "$board" --bin "$bin" -- sleep 600 </dev/null 2> "$board.err" &
sandbox=$!
for _ in $(seq 600); do [ -e "$board/.frame/board.sock" ] && break; sleep 0.05; done
cat > "$board.ctl" <<CTL
set -m; trap : INT
"$top/scripts/ctl" --board "$board" shell sh -c 'trap "echo handled > /tmp/stopped; exit 0" HUP; : > /tmp/ready; sleep 600 & wait \$!'
echo "ctl: \$?"
CTL
out=$(on_pty --ctrl-c-after "$board/tmp/ready" -- bash "$board.ctl")
rm -f "$board.ctl"
[ "$(cat "$board/tmp/stopped" 2>/dev/null)" = handled ] || fail "Ctrl-C through scripts/ctl shell did not reach the command as a hang-up: $out"
case "$out" in *"ctl: 0"*) ;; *) fail "scripts/ctl shell after Ctrl-C: not the command's status 0: $out" ;; esac
kill -TERM $sandbox
wait $sandbox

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
