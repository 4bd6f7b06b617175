#!/usr/bin/env bash
# The connection check's loopback servers (tests/probe/servers.py) for the
# Windows build's tests: a Windows program under Wine cannot start a Linux
# program and hold its pipes, so the test run starts them beside it.
#
#   probe_servers.sh start <run folder> <test CA folder>
#       leaves the servers' ports in <run folder>/ports.json
#   probe_servers.sh stop <run folder>
set -euo pipefail
command=$1
run=$2

stop() {
  [[ -f $run/pids ]] || return 0
  # The holder first: the servers end when their standard input closes.
  read -r server holder <"$run/pids"
  kill "$holder" "$server" 2>/dev/null || true
  rm -f "$run/pids" "$run/hold"
}

case $command in
start)
  ca=$3
  stop
  mkdir -p "$run"
  rm -f "$run/ports.json" "$run/record" "$run/record.proxy" "$run/hold"
  mkfifo "$run/hold"
  python3 "$(dirname "$0")/../probe/servers.py" "$ca" "$run/record" \
    <"$run/hold" >"$run/ports.json" 2>"$run/servers.log" &
  server=$!
  sleep infinity >"$run/hold" 2>/dev/null </dev/null &
  echo "$server $!" >"$run/pids"
  for _ in $(seq 100); do
    [[ -s $run/ports.json ]] && exit 0
    sleep 0.1
  done
  echo "the probe servers did not start:" >&2
  cat "$run/servers.log" >&2
  stop
  exit 1
  ;;
stop) stop ;;
*)
  echo "usage: $0 start|stop <run folder> [<test CA folder>]" >&2
  exit 2
  ;;
esac
