#!/usr/bin/env bash
# The simulated goggles driven as a person does, under a virtual X server: keys sent to
# the panels' window open the menu and move in it (seen in panel snapshots taken with
# scripts/ctl), a long BACK hold switches the video input, and scripts/ctl reaches the
# running board and says so when none runs. Exit 77 (skipped) only where X cannot start.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-$top/build/bin}
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; [ -n "${work:-}" ] && tail -n 20 "$work/boot.log"; exit 1; }

command -v Xvfb >/dev/null || skip "Xvfb is missing (scripts/setup installs it)"
for tool in xdotool compare convert; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs it)"
done
grep -q 'SDL_CreateWindow' "$bin/panel_sim" 2>/dev/null || fail "panel_sim was built without SDL2: no window"

work=$(mktemp -d /tmp/vq-window.XXXXXX)
xvfb="" sandbox=""
cleanup() {
  [ -n "$sandbox" ] && kill -TERM "$sandbox" 2>/dev/null && wait "$sandbox" 2>/dev/null
  [ -n "$xvfb" ] && kill -TERM "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; Xvfb writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 2000x1200x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
[ -s "$work/display" ] || skip "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"

# scripts/ctl finds no board in a run list of its own.
export VQ_RUN_DIR="$work/run"
out=$("$top/scripts/ctl" help 2>&1) && fail "scripts/ctl succeeded without a board: $out"
grep -q 'no simulated board is running' <<<"$out" || fail "scripts/ctl without a board said: $out"

board="$work/board"
"$top/scripts/sandbox" --board "$board" --bin "$bin" --display --announce -- "$top/scripts/boot" \
  </dev/null >"$work/boot.log" 2>&1 &
sandbox=$!

wait_for() {  # wait_for WHAT COMMAND...: up to 60 s for COMMAND to succeed
  local what=$1; shift
  for _ in $(seq 300); do "$@" && return 0; sleep 0.2; done
  fail "$what"
}
window() { win=$(xdotool search --name 'goggles panels' 2>/dev/null | head -n 1); [ -n "$win" ]; }
wait_for "the panels' window did not open" window
xdotool getwindowname "$win" | grep -q 'Enter: OK' || fail "the window's title shows no key map"
wait_for "the menu program did not start" grep -qs 'Wallpaper mode' "$board/userdata/visor_menu.log"

snap() {  # snap NAME: the panels through scripts/ctl, into the board's /tmp
  "$top/scripts/ctl" snapshot "/tmp/$1.png" >/dev/null || fail "scripts/ctl snapshot $1 failed"
}
changed() {  # changed A B: more than 1 % of the pixels differ
  local n
  n=$(compare -metric AE -fuzz 4% "$board/tmp/$1.png" "$board/tmp/$2.png" null: 2>&1)
  awk -v n="$n" 'BEGIN { exit !(n + 0 > 3840 * 1080 / 100) }'
}
shown() { snap "$1" && [ "$(convert "$board/tmp/$1.png" -format '%[fx:mean>0.02]' info:)" = 1 ]; }
wait_for "the panels stayed dark" shown rest
snap rest

xdotool windowfocus --sync "$win" || fail "the window took no focus"
xdotool key Return
moved_from() { snap now && changed "$1" now && cp "$board/tmp/now.png" "$board/tmp/$2.png"; }
wait_for "Enter did not open the menu" moved_from rest menu
grep -q 'key=OK(3) state=PRESSED' "$board/userdata/visor_menu.log" || fail "the menu saw no OK press"
xdotool key Down
wait_for "Down did not move in the menu" moved_from menu moved
grep -q 'key=RIGHT_DOWN(4) state=PRESSED' "$board/userdata/visor_menu.log" || fail "the menu saw no RIGHT_DOWN press"

# Held for three seconds, BACK leaves the menu and switches the FPGA's input; the
# panels then show what the menu program says it switched to.
input=/sys/bus/spi/devices/spi0.0/video_input
xdotool keydown Escape
sleep 3
xdotool keyup Escape
toggled() { grep -q 'toggle: switched to' "$board/userdata/visor_menu.log"; }
wait_for "a long BACK hold did not switch the input" toggled
to=$(sed -n 's/.*toggle video_input: [01] -> \([01]\).*/\1/p' "$board/userdata/visor_menu.log" | tail -n 1)
[ "$(cat "$board$input")" = "$to" ] || fail "video_input is $(cat "$board$input"), the menu switched it to $to"

# scripts/ctl against the running board: a line, and a shell inside it.
out=$("$top/scripts/ctl" help) || fail "scripts/ctl help failed: $out"
[[ $out == "OK commands:"* ]] || fail "scripts/ctl help said: $out"
inside=$("$top/scripts/ctl" shell sh -c "test -S /board/.frame/board.sock && echo \$(cat $input) frame") ||
  fail "scripts/ctl shell failed"
[ "$inside" = "$(cat "$board$input") frame" ] || fail "scripts/ctl shell saw: $inside"
echo "window keys: ok"
