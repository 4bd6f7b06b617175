#!/usr/bin/env bash
# The built client starts under Xvfb and shows the loader page of its private
# origin: a window titled "Orvalis" whose page has the loader's background and
# white card.
#   smoke.sh <path of the client>
source "$(dirname "$0")/desktop.sh"
client=$1

e2e_user
e2e_display
dbus-run-session -- "$client" >"$E2E_TMP/client.log" 2>&1 &
E2E_PIDS+=($!)

id=$(wait_window Orvalis 60) || fail "no window titled Orvalis"
read -r x y w h < <(window_geometry "$id")
echo "window $id at $x,$y size ${w}x${h}"
[[ $w -ge 1024 && $h -ge 650 ]] || fail "window smaller than its minimum: ${w}x${h}"

# Page background near the top-left corner, the card in the middle.
wait_pixel $((x + 20)) $((y + h - 20)) "#f4f3f7" 60 || fail "loader background not shown"
wait_pixel $((x + w / 2)) $((y + h / 2 + 60)) "#ffffff" 10 || fail "loader card not shown"
if [[ -n ${ORVALIS_SCREENSHOT_DIR:-} ]]; then
  import -window root "$ORVALIS_SCREENSHOT_DIR/loader.png"
fi
echo "loader page shown"
