#!/usr/bin/env bash
# The notification-area icon and close-to-tray, under Wine's x11 driver on a
# private Xvfb: Wine then shows its own tray window, and xdotool's clicks on
# the icon arrive as the shell's callbacks. The program runs on the engine
# double (a copy with the double's loader beside it).
#
#   tray_test.sh <orvalis.exe> <double's WebView2Loader.dll> <work folder> <service origin>
set -euo pipefail
program=$1
loader=$2
work=$3
service=$4
wine=/usr/lib/wine/wine64

rm -rf "$work"
mkdir -p "$work/app"
cp "$program" "$work/app/orvalis.exe"
cp "$loader" "$work/app/WebView2Loader.dll"

fail() {
  echo "FAIL: $*" >&2
  import -display "$DISPLAY" -window root "$work/screen.png" 2>/dev/null || true
  echo "screen: $work/screen.png; log:" >&2
  cat "$work/app/engine-log.txt" >&2 2>/dev/null || true
  exit 1
}

# A display of our own, kept as it is when its last client leaves (a
# server that starts afresh refuses whoever connects meanwhile).
exec 5> >(cat >"$work/display")
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -1 "$work/display")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1
/usr/lib/wine/wineserver -w

# Waits for a visible X window whose name matches; prints its id.
wait_window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
count() { { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; } | wc -l; }
# A close request as the user makes it: Alt+F4 on the focused window.
close_window() {
  xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"
  sleep 0.3
  xdotool key --clearmodifiers alt+F4
}
wait_gone() {
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

(cd "$work/app" && "$wine" orvalis.exe >"$work/out.txt" 2>&1; echo $? >"$work/status") &

main=$(wait_window '^Orvalis$') || fail "no main window"
tray=$(wait_window '^Wine System Tray$') || fail "no tray icon"
echo "main $main, tray $tray"

# Closing the main window hides it and shows the hint, once. (The hint has
# the product's name for its title too.)
close_window "$main"
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Orvalis$' 2>/dev/null | grep -qx "$main" || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Orvalis$' 2>/dev/null | grep -qx "$main" &&
  fail "closing did not hide the window"
sleep 1
hints=$(count '^Orvalis$')
[[ $hints -eq 1 ]] || fail "expected the hint alone, found $hints windows named Orvalis"
hint=$(xdotool search --onlyvisible --name '^Orvalis$' | head -1)
import -display "$DISPLAY" -window root "$work/hint.png" 2>/dev/null || true
xdotool windowfocus "$hint" 2>/dev/null || true
sleep 0.3
xdotool key Return
wait_gone '^Orvalis$' || fail "the hint did not go"

# A left click on the icon shows the window again.
xdotool mousemove --window "$tray" 8 8 click 1
main=$(wait_window '^Orvalis$') || fail "a left click on the icon did not show the window"
import -display "$DISPLAY" -window root "$work/shown.png" 2>/dev/null || true

# Closed again: hidden, no second hint.
close_window "$main"
wait_gone '^Orvalis$' || fail "closing again did not hide the window, or a second hint showed"
sleep 1
[[ $(count '^Orvalis$') -eq 0 ]] || fail "a second hint"

# The icon's menu: its last item ends the program.
xdotool mousemove --window "$tray" 8 8 click 3
sleep 1
import -display "$DISPLAY" -window root "$work/menu.png" 2>/dev/null || true
xdotool key Up Return
for _ in $(seq 100); do [[ -s $work/status ]] && break; sleep 0.1; done
[[ -s $work/status ]] || fail "the menu's last item did not end the program"
[[ $(cat "$work/status") == 0 ]] || fail "ended with $(cat "$work/status")"

# The double's log and its commands, for a run of the program.
log=$work/app/engine-log.txt
send() { echo "$1" >>"$work/app/engine-commands.txt"; }
wait_log() {
  for _ in $(seq 200); do
    grep -qxF "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
shown() { xdotool search --onlyvisible --name '^Orvalis$' >/dev/null 2>&1; }

# Started with --minimized: the loader's move to the start page leaves the
# window in the tray, and the icon brings it back on that page.
rm -f "$log" "$work/app/engine-commands.txt" "$work/status"
(cd "$work/app" && "$wine" orvalis.exe --minimized >"$work/out.txt" 2>&1; echo $? >"$work/status") &
tray=$(wait_window '^Wine System Tray$') || fail "no tray icon after a hidden start"
for _ in $(seq 200); do grep -q '^call Navigate ' "$log" 2>/dev/null && break; sleep 0.1; done
grep -q '^call Navigate ' "$log" || fail "the loader was never loaded"
shown && fail "a start with --minimized showed the window"
send "navigate $service/grade"
wait_log "navigation $service/grade allowed" || fail "the start page was not let through"
for _ in $(seq 100); do
  shown && fail "the move to the start page brought the window back"
  sleep 0.1
done
xdotool mousemove --window "$tray" 8 8 click 1
wait_window '^Orvalis$' >/dev/null || fail "a left click on the icon did not show the window"
send source
wait_log "source $service/grade" || fail "the window came back elsewhere than on the start page"
import -display "$DISPLAY" -window root "$work/minimized-back.png" 2>/dev/null || true
xdotool mousemove --window "$tray" 8 8 click 3
sleep 1
xdotool key Up Return
for _ in $(seq 100); do [[ -s $work/status ]] && break; sleep 0.1; done
[[ $(cat "$work/status" 2>/dev/null) == 0 ]] || fail "the hidden start did not end with 0"
echo "tray: icon, hint once, left click shows, menu quits, a hidden start stays hidden: all as expected"
