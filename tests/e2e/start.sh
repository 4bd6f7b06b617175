#!/usr/bin/env bash
# Start-up: the main window "Orvalis" on the loader page of the private
# origin; --minimized leaves it hidden; spellings that differ leave it shown.
#   start.sh <client>
source "$(dirname "$0")/desktop.sh"
CLIENT=$1
e2e_desktop

start_client
id=$(wait_window Orvalis 60) || fail "no window titled Orvalis"
read -r x y w h < <(window_geometry "$id")
[[ $w == 1366 && $h == 768 ]] || fail "main window is ${w}x${h}, expected 1366x768"
wait_pixel $((x + 20)) $((y + h / 2)) "#f4f3f7" 60 || fail "loader background not shown"
# In the card's padding, white on either of the loader's panels.
wait_pixel $((x + w / 2 - 195)) $((y + h / 2)) "#ffffff" 10 || fail "loader card not shown"
[[ -n ${ORVALIS_SCREENSHOT_DIR:-} ]] && import -window root "$ORVALIS_SCREENSHOT_DIR/loader.png"
stop_client
echo "ok: the loader page in a 1366x768 window"

start_client --minimized
sleep 6
kill -0 "$CLIENT_PID" || fail "client with --minimized is not running"
ids=$(all_windows Orvalis)
[[ $(wc -w <<<"$ids") == 1 ]] || fail "expected one main window, found: $ids"
is_viewable "$ids" && fail "--minimized left the window on screen"
stop_client
echo "ok: --minimized starts hidden"

for variant in --Minimized --minimized=1 -minimized; do
  start_client "$variant"
  wait_window Orvalis 60 >/dev/null || fail "$variant hid the window"
  stop_client
  echo "ok: $variant leaves the window on screen"
done
