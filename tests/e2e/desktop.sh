# Shared helpers of the end-to-end tests. Source this file from a test script:
# the script then runs again inside a sandbox of Linux namespaces (its own
# network with only loopback, where the service's .test host name means
# 127.0.0.1 and the test CA is trusted), with a private X display, a window
# manager and throwaway per-user folders. Nothing on the machine changes.
#
# Environment (set by ctest): ORVALIS_SERVICE_HOST, ORVALIS_TEST_CA_DIR.

set -euo pipefail

if [[ -z ${ORVALIS_E2E_SANDBOX:-} ]]; then
  export ORVALIS_E2E_SANDBOX=1
  flags=(-n -m --propagation private)
  [[ $(id -u) -eq 0 ]] || flags+=(-r)
  exec unshare "${flags[@]}" bash "$0" "$@"
fi

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${ORVALIS_SERVICE_HOST:?set by ctest}" "${ORVALIS_TEST_CA_DIR:?set by ctest}"

E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvalis-e2e.XXXXXX")
E2E_PIDS=()

e2e_cleanup() {
  local pid
  for pid in "${E2E_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # The document portal that the session bus may start mounts a folder here.
  [[ -n ${XDG_RUNTIME_DIR:-} ]] && fusermount -u -z "$XDG_RUNTIME_DIR/doc" 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

# The sandbox's network and trust: loopback, the service host on 127.0.0.1,
# and a veth pair with a documentation address so that name lookups that ask
# for a configured address (AI_ADDRCONFIG) find one. No traffic goes there.
e2e_network() {
  ip link set lo up
  ip link add orv0 type veth peer name orv1
  ip addr add 192.0.2.1/32 dev orv0
  ip link set orv0 up
  ip link set orv1 up
  printf '127.0.0.1 localhost\n::1 localhost\n127.0.0.1 %s\n' "$ORVALIS_SERVICE_HOST" >"$E2E_TMP/hosts"
  mount --bind "$E2E_TMP/hosts" /etc/hosts
  cat /etc/ssl/certs/ca-certificates.crt "$ORVALIS_TEST_CA_DIR/ca.pem" >"$E2E_TMP/roots.pem"
  mount --bind "$E2E_TMP/roots.pem" /etc/ssl/certs/ca-certificates.crt
}
e2e_network

fail() {
  echo "FAIL: $*" >&2
  if [[ -n ${ORVALIS_SCREENSHOT_DIR:-} && -n ${DISPLAY:-} ]]; then
    import -window root "$ORVALIS_SCREENSHOT_DIR/failure-$(basename "$0" .sh).png" 2>/dev/null || true
  fi
  local log
  for log in "$E2E_TMP"/client*.log; do
    [[ -f $log ]] || continue
    echo "--- $log" >&2
    # A sanitizer report is long; its head (the error and the stacks) is
    # what explains the failure.
    if grep -q "^==[0-9]*==ERROR: " "$log"; then
      sed -n '/^==[0-9]*==ERROR: /,/^Shadow bytes around/p' "$log" | head -n 120 >&2
    else
      tail -n 20 "$log" >&2
    fi
  done
  exit 1
}

# A fresh user: home and XDG folders inside the test's own folder.
e2e_user() {
  export HOME="$E2E_TMP/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$E2E_TMP/run"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export GTK_THEME=Adwaita NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0
  # WebKit's sandbox needs user namespaces that test machines may not offer.
  export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
}

# The stand-in of the service on 127.0.0.1:443. Its request log is
# $STANDIN_LOG; write a behaviour to $STANDIN_CONTROL (normal, silent,
# slow N, status NNN).
e2e_standin() {
  STANDIN_LOG="$E2E_TMP/requests.jsonl"
  STANDIN_CONTROL="$E2E_TMP/behaviour"
  : >"$STANDIN_LOG"
  echo normal >"$STANDIN_CONTROL"
  python3 "$E2E_DIR/standin.py" --host "$ORVALIS_SERVICE_HOST" \
    --cert "$ORVALIS_TEST_CA_DIR/server.pem" --key "$ORVALIS_TEST_CA_DIR/server.key" \
    --log "$STANDIN_LOG" --control "$STANDIN_CONTROL" --ready "$E2E_TMP/standin.ready" &
  E2E_PIDS+=($!)
  for ((i = 0; i < 100; i++)); do
    [[ -f $E2E_TMP/standin.ready ]] && return 0
    sleep 0.1
  done
  fail "the stand-in did not start"
}

# Number of requests the stand-in has logged so far.
request_count() { wc -l <"$STANDIN_LOG"; }

# Waits up to $2 seconds for a request whose path is exactly $1, logged after
# the first $3 requests (default 0). Sets REQUEST_LINE to its line number.
wait_request() {
  local path=$1 limit=$2 after=${3:-0} found
  for ((i = 0; i < limit * 4; i++)); do
    found=$(tail -n +"$((after + 1))" "$STANDIN_LOG" | grep -n -F "\"path\": \"$path\"" | head -n 1 | cut -d: -f1)
    if [[ -n $found ]]; then
      REQUEST_LINE=$((after + found))
      return 0
    fi
    sleep 0.25
  done
  return 1
}

# The paths the stand-in has logged, one per line, from request $1 on.
request_paths() {
  tail -n +"${1:-1}" "$STANDIN_LOG" | python3 -c 'import json,sys
for line in sys.stdin: print(json.loads(line)["path"])'
}

# A recorder installed as the desktop's default handler for https, mailto
# and tel URLs, through GIO's own associations in the test user's folders.
# What reached it is in $HANDLED, one URL per line.
e2e_url_recorder() {
  HANDLED="$E2E_TMP/handled"
  : >"$HANDLED"
  mkdir -p "$XDG_DATA_HOME/applications"
  cat >"$E2E_TMP/recorder.sh" <<REC
#!/bin/sh
printf '%s\\n' "\$1" >>"$HANDLED"
REC
  chmod +x "$E2E_TMP/recorder.sh"
  cat >"$XDG_DATA_HOME/applications/orvalis-test-recorder.desktop" <<DESK
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$E2E_TMP/recorder.sh %u
MimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;x-scheme-handler/tel;
NoDisplay=true
DESK
  cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/https=orvalis-test-recorder.desktop
x-scheme-handler/http=orvalis-test-recorder.desktop
x-scheme-handler/mailto=orvalis-test-recorder.desktop
x-scheme-handler/tel=orvalis-test-recorder.desktop
LIST
}

# Pixels of exactly colour $1 ("5A2EA6") in the screen region w x h + x + y.
count_colour() {
  local colour=$1 x=$2 y=$3 w=$4 h=$5
  import -window root "$E2E_TMP/count.png" 2>/dev/null
  convert "$E2E_TMP/count.png" -crop "${w}x${h}+${x}+${y}" +repage -format %c histogram:info:- |
    awk -v c="#$colour" 'toupper($0) ~ toupper(c) {gsub(":", "", $1); n += $1} END {print n + 0}'
}

# The offline panel's primary button is the one large solid violet area:
# waits up to $2 seconds for it in window $1.
wait_offline_panel() {
  local id=$1 limit=$2 x y w h
  read -r x y w h < <(window_geometry "$id")
  for ((i = 0; i < limit * 2; i++)); do
    (($(count_colour 5A2EA6 "$x" "$y" "$w" "$h") > 1500)) && return 0
    sleep 0.5
  done
  return 1
}

# Clicks the centre of the violet button in window $1.
click_primary_button() {
  local id=$1 x y w h
  read -r x y w h < <(window_geometry "$id")
  import -window root "$E2E_TMP/button.png" 2>/dev/null
  local centre
  centre=$(convert "$E2E_TMP/button.png" -crop "${w}x${h}+${x}+${y}" +repage \
    -fill black +opaque "#5A2EA6" -fill white -opaque "#5A2EA6" -trim -format '%X %Y %w %h' info:- |
    awk '{gsub(/\+/, "", $1); gsub(/\+/, "", $2); print int($1 + $3 / 2), int($2 + $4 / 2)}')
  read -r bx by <<<"$centre"
  xdotool mousemove $((x + bx)) $((y + by)) click 1
}

# A second listener of the stand-in on port $1 (the same pages, log and
# behaviour): the service host with an explicit port is another origin.
e2e_standin_port() {
  local port=$1
  python3 "$E2E_DIR/standin.py" --host "$ORVALIS_SERVICE_HOST" --port "$port" \
    --cert "$ORVALIS_TEST_CA_DIR/server.pem" --key "$ORVALIS_TEST_CA_DIR/server.key" \
    --log "$STANDIN_LOG" --control "$STANDIN_CONTROL" --ready "$E2E_TMP/standin-$port.ready" &
  E2E_PIDS+=($!)
  for ((i = 0; i < 100; i++)); do
    [[ -f $E2E_TMP/standin-$port.ready ]] && return 0
    sleep 0.1
  done
  fail "the stand-in did not start on port $port"
}

# A desktop notification service on the session bus; what it was asked to
# show is in $NOTIFIED, one JSON line each.
e2e_notifications() {
  NOTIFIED="$E2E_TMP/notified"
  : >"$NOTIFIED"
  /usr/bin/python3 "$E2E_DIR/notifications.py" "$NOTIFIED" >"$E2E_TMP/notifications.ready" &
  E2E_PIDS+=($!)
  for ((i = 0; i < 100; i++)); do
    grep -q ready "$E2E_TMP/notifications.ready" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the notification service did not start"
}

# The value a test page reported for step $1 (from /teste/resultado).
reported() {
  request_paths | python3 -c '
import sys, urllib.parse
step = sys.argv[1]
for line in sys.stdin:
    url = urllib.parse.urlsplit(line.strip())
    if url.path == "/teste/resultado":
        q = urllib.parse.parse_qs(url.query)
        if q.get("passo", [""])[0] == step:
            print(q.get("valor", [""])[0])' "$1"
}

# Waits up to $2 seconds for a report of step $1.
wait_reported() {
  for ((i = 0; i < $2 * 4; i++)); do
    [[ -n $(reported "$1") ]] && return 0
    sleep 0.25
  done
  return 1
}

# Xvfb on a free display, with openbox managing its windows.
e2e_display() {
  local fifo="$E2E_TMP/display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  E2E_PIDS+=($!)
  local number
  read -r number <"$fifo"
  export DISPLAY=":$number"
  openbox >/dev/null 2>&1 &
  E2E_PIDS+=($!)
  sleep 1
}

# A session bus for everything the test starts.
e2e_bus() {
  eval "$(dbus-launch --sh-syntax)"
  E2E_PIDS+=("$DBUS_SESSION_BUS_PID")
}

# Everything at once: sandbox user, display, bus.
e2e_desktop() {
  e2e_user
  e2e_display
  e2e_bus
}

# Starts the client in the background with the given arguments; its pid is
# in CLIENT_PID, its output in $E2E_TMP/client-N.log.
CLIENT_RUNS=0
start_client() {
  CLIENT_RUNS=$((CLIENT_RUNS + 1))
  "$CLIENT" "$@" >"$E2E_TMP/client-$CLIENT_RUNS.log" 2>&1 &
  CLIENT_PID=$!
  E2E_PIDS+=("$CLIENT_PID")
}

# Waits up to $2 seconds (default 20) for child process $1 to end; sets
# EXIT_STATUS to its status, or to "timeout".
wait_exit() {
  local pid=$1 limit=${2:-20}
  EXIT_STATUS=timeout
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      EXIT_STATUS=0
      wait "$pid" || EXIT_STATUS=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# Ends the client in order (SIGTERM, as a session logout does) and checks
# that it exits with status 0.
stop_client() {
  kill -TERM "$CLIENT_PID"
  wait_exit "$CLIENT_PID" 20 || true
  [[ $EXIT_STATUS == 0 ]] || fail "client ended with status $EXIT_STATUS after SIGTERM"
}

# Ids of all windows titled exactly $1 (xdotool's own match ignores case),
# mapped or not; with --visible, only mapped ones.
all_windows() {
  local only=() id
  [[ ${2:-} == --visible ]] && only=(--onlyvisible)
  for id in $(xdotool search "${only[@]}" --name "^${1}\$" 2>/dev/null || true); do
    [[ $(xdotool getwindowname "$id" 2>/dev/null) == "$1" ]] && echo "$id"
  done
  return 0
}

is_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q "Map State: IsViewable"; }

active_window() { xdotool getactivewindow 2>/dev/null || true; }

# Waits up to $2 seconds for a window whose title is exactly $1; prints its id.
wait_window() {
  local title=$1 limit=${2:-30} id=""
  for ((i = 0; i < limit * 4; i++)); do
    id=$(all_windows "$title" --visible | head -n 1)
    [[ -n $id ]] && {
      echo "$id"
      return 0
    }
    sleep 0.25
  done
  return 1
}

# The colour of one pixel of the screen, as "#rrggbb".
pixel() {
  import -window root "$E2E_TMP/screen.png" 2>/dev/null
  convert "$E2E_TMP/screen.png" -crop "1x1+$1+$2" +repage txt:- 2>/dev/null |
    sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | tail -n 1 | tr 'A-F' 'a-f'
}

# Waits up to $4 seconds for the pixel at ($1,$2) to become colour $3.
wait_pixel() {
  local x=$1 y=$2 want=$3 limit=${4:-30} got=""
  for ((i = 0; i < limit * 2; i++)); do
    got=$(pixel "$x" "$y")
    [[ $got == "$want" ]] && return 0
    sleep 0.5
  done
  echo "pixel ($x,$y) is $got, expected $want" >&2
  return 1
}

# Geometry of a window as "x y width height" (inner, in screen pixels).
window_geometry() {
  xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ {x=$2+0} /Absolute upper-left Y/ {y=$2+0}
    /^ *Width/ {w=$2+0} /^ *Height/ {h=$2+0}
    END {print x, y, w, h}'
}
