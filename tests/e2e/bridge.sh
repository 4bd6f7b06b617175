#!/usr/bin/env bash
# The page commands answer only the program's own pages: a service page that
# calls the channel directly is refused and nothing happens.
#   bridge.sh <client>
source "$(dirname "$0")/desktop.sh"
CLIENT=$1
e2e_desktop
e2e_standin
folder="$XDG_CONFIG_HOME/br.com.orvalis.desktop"
mkdir -p "$folder"
printf '{"config": {"pagina_inicial": "/teste/ponte"}}' >"$folder/settings.json"

start_client
wait_request /teste/ponte 30 || fail "the loader did not reach the test page"
for ((i = 0; i < 80; i++)); do
  results=$(request_paths | grep '^/teste/resultado' | tr '\n' ' ' || true)
  [[ $results == *get_settings* ]] && break
  sleep 0.25
done
echo "service page calls: $results"
for command in apply_settings get_settings; do
  grep -q "comando=$command&valor=\(recusado\|respondeu-403\)" <<<"$results" ||
    fail "$command from a service page was not refused: $results"
done
stop_client
grep -q '"zoom": 2.0' "$folder/settings.json" && fail "a service page applied settings"
echo "ok: a service page cannot call the page commands"
