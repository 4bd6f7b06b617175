#!/usr/bin/env bash
# Exit in order on SIGTERM, SIGINT and the closing of the last window: both
# files written, status 0. A start without a display says why on stderr.
#   exit.sh <client>
source "$(dirname "$0")/desktop.sh"
CLIENT=$1
e2e_desktop
folder="$XDG_CONFIG_HOME/br.com.orvalis.desktop"

start_client
wait_window Orvalis 60 >/dev/null || fail "no window"
stop_client
[[ $(cat "$folder/settings.json") == "{}" ]] || fail "settings.json: $(cat "$folder/settings.json")"
grep -q '"main"' "$folder/.window-state.json" || fail "no window state written"
echo "ok: SIGTERM ends with 0 and writes both files"

rm -f "$folder/settings.json" "$folder/.window-state.json"
start_client
wait_window Orvalis 60 >/dev/null || fail "no window"
kill -INT "$CLIENT_PID"
wait_exit "$CLIENT_PID" || true
[[ $EXIT_STATUS == 0 ]] || fail "SIGINT did not end with 0"
[[ -f $folder/settings.json && -f $folder/.window-state.json ]] || fail "files not written on SIGINT"
echo "ok: SIGINT ends with 0 and writes both files"

# Closing the main window ends the client when it does not hide to the tray.
printf '{"config": {"minimizar_bandeja": false}}' >"$folder/settings.json"
rm -f "$folder/.window-state.json"
start_client
id=$(wait_window Orvalis 60) || fail "no window"
xdotool windowactivate --sync "$id" key --clearmodifiers alt+F4
wait_exit "$CLIENT_PID" || true
[[ $EXIT_STATUS == 0 ]] || fail "closing the last window did not end with 0"
[[ -f $folder/.window-state.json ]] || fail "no window state after closing"
grep -q '"minimizar_bandeja": false' "$folder/settings.json" || fail "settings lost: $(cat "$folder/settings.json")"
echo "ok: closing the last window ends with 0"

(unset DISPLAY; "$CLIENT" >"$E2E_TMP/nodisplay.log" 2>&1) && fail "started without a display"
grep -q "^erro ao iniciar o Orvalis" "$E2E_TMP/nodisplay.log" || fail "no start-up error: $(cat "$E2E_TMP/nodisplay.log")"
echo "ok: a failed start says 'erro ao iniciar o Orvalis'"
