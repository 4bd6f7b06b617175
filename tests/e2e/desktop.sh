# Shared helpers of the end-to-end tests: a private X display with a window
# manager and throwaway per-user folders. Source this file; it cleans up on exit.

set -euo pipefail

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

fail() {
  echo "FAIL: $*" >&2
  if [[ -n ${ORVALIS_SCREENSHOT_DIR:-} && -n ${DISPLAY:-} ]]; then
    import -window root "$ORVALIS_SCREENSHOT_DIR/failure-$(basename "$0" .sh).png" 2>/dev/null || true
  fi
  [[ -f $E2E_TMP/client.log ]] && tail -n 20 "$E2E_TMP/client.log" >&2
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

# Waits up to $2 seconds for a window whose title is exactly $1; prints its id.
wait_window() {
  local title=$1 limit=${2:-30} id=""
  for ((i = 0; i < limit * 4; i++)); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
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
