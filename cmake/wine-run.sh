#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: headless (Wine's null
# display driver, so windows exist without a display), quiet, in the given
# prefix, which is made on first use. The program's exit status is this
# script's.
#
#   wine-run.sh <prefix> <program.exe> [arguments...]
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64

if [[ ! -f $prefix/.ready ]]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [[ ! -f $prefix/.ready ]]; then
      "$wine" wineboot -i >/dev/null 2>&1
      "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      /usr/lib/wine/wineserver -w
      touch "$prefix/.ready"
    fi
  ) 9>"$prefix.lock"
fi
# One server for the prefix, started apart from the caller's output: a
# server that a program starts holds the caller's pipes open while it
# lingers, and CTest waits for them. It ends a minute after its last program.
/usr/lib/wine/wineserver -p60 </dev/null >/dev/null 2>&1 || true
# The program's output goes through a file for the same reason: the helper
# processes Wine starts beside it (services, devices) inherit its output and
# outlive it by as long as the server.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
run() {
  status=0
  "$wine" "$@" </dev/null >"$output" 2>&1 || status=$?
}
run "$@"
# The test programs write unbuffered, so one that failed without a line
# never reached its first test: Wine did not start it. Say so, and try once
# more; a test that fails prints, and is never tried twice.
if [[ $status -ne 0 && ! -s $output && $(basename "$1") == *_tests.exe ]]; then
  echo "wine-run: $(basename "$1") ended with status $status before its first line; once more" >&2
  run "$@"
fi
cat "$output"
[[ $status -eq 0 ]] || echo "wine-run: $(basename "$1") ended with status $status" >&2
exit "$status"
