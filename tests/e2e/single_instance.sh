#!/usr/bin/env bash
# One instance per user: a later launch brings the first one's window to the
# front and ends with 0; a killed instance does not block the next start; two
# launches at the same moment leave one.
#   single_instance.sh <client>
source "$(dirname "$0")/desktop.sh"
CLIENT=$1
e2e_desktop

start_client --minimized
first=$CLIENT_PID
sleep 5
id=$(all_windows Orvalis)
[[ -n $id ]] && ! is_viewable "$id" || fail "first instance is not hidden"

for args in "" "--minimized"; do
  # shellcheck disable=SC2086
  "$CLIENT" $args >"$E2E_TMP/second.log" 2>&1 &
  second=$!
  wait_exit "$second" 15 || true
  [[ $EXIT_STATUS == 0 ]] || fail "second launch ($args) ended with '$EXIT_STATUS'"
  wait_window Orvalis 10 >/dev/null || fail "second launch ($args) did not show the window"
  [[ $(all_windows Orvalis | wc -w) == 1 ]] || fail "a second window appeared"
  kill -0 "$first" || fail "the first instance ended"
  for ((i = 0; i < 20; i++)); do [[ $(active_window) == "$id" ]] && break; sleep 0.25; done
  [[ $(active_window) == "$id" ]] || fail "the window is not focused (active: $(active_window))"
  # Minimised for the next round: it must come back un-minimised.
  xdotool windowminimize --sync "$id"
done
echo "ok: later launches bring the running instance forward and end with 0"

kill -KILL "$first"
wait_exit "$first" 10 || true
start_client
wait_window Orvalis 60 >/dev/null || fail "a killed instance blocked the next start"
stop_client
echo "ok: a killed instance does not block the next start"

"$CLIENT" >"$E2E_TMP/a.log" 2>&1 &
a=$!
"$CLIENT" >"$E2E_TMP/b.log" 2>&1 &
b=$!
E2E_PIDS+=("$a" "$b")
wait_window Orvalis 60 >/dev/null || fail "no window after two simultaneous launches"
sleep 3
running=0
for pid in $a $b; do kill -0 "$pid" 2>/dev/null && running=$((running + 1)); done
[[ $running == 1 ]] || fail "$running instances running after two simultaneous launches"
[[ $(all_windows Orvalis | wc -w) == 1 ]] || fail "more than one window"
echo "ok: two simultaneous launches leave one instance"
