#!/usr/bin/env bash
# Offline and back: a silent service gives the offline panel after about six
# seconds while the window keeps painting; "Tentar novamente" reaches the
# service once it answers; three failed checks of the watchdog put the
# offline page in place, and the offline page returns by itself.
#   offline.sh <client>
source "$(dirname "$0")/desktop.sh"
CLIENT=$1
e2e_desktop
e2e_standin

echo silent >"$STANDIN_CONTROL"
start_client
wait_request /login 30 || fail "no connection check"
asked=$(date +%s.%N)
id=$(wait_window Orvalis 10) || fail "no window"
read -r x y w h < <(window_geometry "$id")
# The spinner keeps turning while the check waits: the UI thread is free.
repainted=""
region="160x160+$((x + w / 2 - 80))+$((y + h / 2 - 80))"
for ((i = 0; i < 6 && !repainted; i++)); do
  import -window root -crop "$region" "$E2E_TMP/spin1.png"
  sleep 0.3
  import -window root -crop "$region" "$E2E_TMP/spin2.png"
  [[ $(compare -metric AE "$E2E_TMP/spin1.png" "$E2E_TMP/spin2.png" null: 2>&1) != 0 ]] && repainted=1
done
[[ -n $repainted ]] || fail "the window did not repaint while the check waited"
wait_offline_panel "$id" 15 || fail "no offline panel"
took=$(echo "$(date +%s.%N) - $asked" | bc)
echo "offline panel after ${took}s"
(($(echo "$took >= 5.5 && $took < 8" | bc))) || fail "the check took ${took}s, expected about 6"
[[ -n ${ORVALIS_SCREENSHOT_DIR:-} ]] && import -window root "$ORVALIS_SCREENSHOT_DIR/offline-panel.png"
echo "ok: a silent service gives the offline panel after ${took}s, the window stays responsive"

echo normal >"$STANDIN_CONTROL"
mark=$(request_count)
click_primary_button "$id"
wait_request /grade 20 "$mark" || fail "Tentar novamente did not reach the service"
echo "ok: Tentar novamente reaches the service"

# Three failed checks of the watchdog (20 s apart) put the offline page in
# place; its own check then succeeds and it returns to the service.
mark=$(request_count)
echo "fail 3" >"$STANDIN_CONTROL"
wait_request /grade 120 "$mark" || fail "no return to the service: $(request_paths $((mark + 1)) | tr '\n' ' ')"
paths=$(request_paths $((mark + 1)) | tr '\n' ' ')
[[ $paths == "/login /login /login /login /grade " ]] || fail "unexpected requests: $paths"
echo "ok: three failed checks, the offline page, and back by itself ($paths)"

# A silent service while the window shows it: the offline page stays.
echo silent >"$STANDIN_CONTROL"
wait_offline_panel "$id" 120 || fail "the watchdog did not put the offline page in place"
[[ -n ${ORVALIS_SCREENSHOT_DIR:-} ]] && import -window root "$ORVALIS_SCREENSHOT_DIR/offline-page.png"
echo normal >"$STANDIN_CONTROL"
sleep 7  # the offline page's own check, still waiting on the silent server
mark=$(request_count)
click_primary_button "$id"
wait_request /grade 20 "$mark" || fail "the offline page did not return to the service"
echo "ok: a silent service gives the offline page; it returns when asked"
