#!/usr/bin/env bash
# Window state: geometry survives a restart; a position off every monitor
# comes back on screen; a damaged file gives the built-in size.
#   window_state.sh <client>
source "$(dirname "$0")/desktop.sh"
CLIENT=$1
e2e_desktop
state="$XDG_CONFIG_HOME/br.com.orvalis.desktop/.window-state.json"

start_client
id=$(wait_window Orvalis 60) || fail "no window"
xdotool windowsize "$id" 1200 700
xdotool windowmove "$id" 150 120
sleep 2
read -r x y w h < <(window_geometry "$id")
[[ $w == 1200 && $h == 700 ]] || fail "resize did not take: ${w}x${h}"
stop_client
python3 - "$state" <<'PY' || fail "window-state file: $(cat "$state")"
import json, sys
entry = json.load(open(sys.argv[1]))["main"]
assert list(entry) == ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"], entry
assert (entry["width"], entry["height"]) == (1200, 700), entry
assert entry["visible"] and entry["decorated"] and not entry["maximized"] and not entry["fullscreen"], entry
PY

start_client
id=$(wait_window Orvalis 60) || fail "no window after restart"
sleep 2
read -r x2 y2 w2 h2 < <(window_geometry "$id")
[[ "$x2 $y2 $w2 $h2" == "$x $y $w $h" ]] || fail "restored at $x2,$y2 ${w2}x${h2}, saved $x,$y ${w}x${h}"
stop_client
echo "ok: size and position survive a restart ($x,$y ${w}x${h})"

python3 - "$state" <<'PY'
import json, sys
states = json.load(open(sys.argv[1]))
states["main"].update(x=9000, y=-7000)
json.dump(states, open(sys.argv[1], "w"), indent=2)
PY
start_client
id=$(wait_window Orvalis 60) || fail "no window with an off-screen position"
sleep 2
read -r x y w h < <(window_geometry "$id")
((x >= 0 && y >= 0 && x + 64 <= 1600 && y + 64 <= 1000)) || fail "window left off screen at $x,$y"
stop_client
echo "ok: an off-screen position comes back on screen ($x,$y)"

printf '{"main": {"width": 1200,' >"$state"
start_client
id=$(wait_window Orvalis 60) || fail "no window with a damaged file"
sleep 1
read -r x y w h < <(window_geometry "$id")
[[ $w == 1366 && $h == 768 ]] || fail "damaged file gave ${w}x${h}"
stop_client
echo "ok: a damaged file gives the built-in size"
