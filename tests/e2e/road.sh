#!/usr/bin/env bash
# The road from start to service: the loader page checks "/login" and
# replaces itself with the stored start page; --minimized comes back on
# screen when the loader moves on.
#   road.sh <client>
source "$(dirname "$0")/desktop.sh"
CLIENT=$1
e2e_desktop
e2e_standin
folder="$XDG_CONFIG_HOME/br.com.orvalis.desktop"

start_client
wait_request /login 30 || fail "no connection check"
login=$REQUEST_LINE
wait_request /grade 30 "$login" || fail "the loader did not move to /grade"
sed -n "${login}p" "$STANDIN_LOG" | python3 -c '
import json, sys
headers = {k.lower(): v for k, v in json.loads(sys.stdin.read())["headers"]}
assert headers.get("accept") == "*/*", headers
assert "user-agent" not in headers and "cookie" not in headers, headers
' || fail "the check sent other headers: $(sed -n "${login}p" "$STANDIN_LOG")"
id=$(wait_window Orvalis 10) || fail "no window"
read -r x y w h < <(window_geometry "$id")
wait_pixel $((x + w - 30)) $((y + h - 30)) "#2d4a6b" 20 || fail "the service page is not shown"
[[ -n ${ORVALIS_SCREENSHOT_DIR:-} ]] && import -window root "$ORVALIS_SCREENSHOT_DIR/service.png"
stop_client
echo "ok: loader, check of /login (Accept */* only), /grade"

printf '{"config": {"pagina_inicial": "/mosaico"}}' >"$folder/settings.json"
mark=$(request_count)
start_client
wait_request /mosaico 30 "$mark" || fail "the stored start page was not used: $(request_paths $((mark + 1)))"
stop_client
echo "ok: the stored start page /mosaico"

printf '{"config": {"pagina_inicial": "/grade?x=1"}}' >"$folder/settings.json"
mark=$(request_count)
start_client
wait_request /grade 30 "$mark" || fail "a start page with a query did not fall back to /grade"
stop_client
echo "ok: a start page with a query falls back to /grade"

# Hidden at start; the loader's move to the service brings the window back.
echo "slow 4" >"$STANDIN_CONTROL"
mark=$(request_count)
start_client --minimized
wait_request /login 30 "$mark" || fail "no connection check"
sleep 1
id=$(all_windows Orvalis)
[[ -n $id ]] && ! is_viewable "$id" || fail "--minimized did not start hidden"
echo normal >"$STANDIN_CONTROL"
wait_request /grade 30 "$mark" || fail "the loader did not move on"
wait_window Orvalis 10 >/dev/null || fail "the window did not come back with the service"
stop_client
echo "ok: --minimized comes back on screen with the service"
