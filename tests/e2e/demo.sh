#!/usr/bin/env bash
# The client against the stand-in service, in the same sandbox as the tests,
# for a newcomer to watch. On the current display when there is one; without
# one, under Xvfb, with a screenshot written every 10 seconds.
#   demo.sh <client> <screenshot folder>
source "$(dirname "$0")/desktop.sh"
CLIENT=$1
shots=$2
shift 2
e2e_user
headless=""
if [[ -z ${DISPLAY:-} ]]; then
  headless=1
  e2e_display
fi
e2e_bus
e2e_standin
echo "stand-in of https://$ORVALIS_SERVICE_HOST on 127.0.0.1:443 (requests: $STANDIN_LOG)"
start_client "$@"
if [[ -n $headless ]]; then
  mkdir -p "$shots"
  echo "no display: running under Xvfb; screenshots in $shots/screen.png (Ctrl-C ends)"
  while kill -0 "$CLIENT_PID" 2>/dev/null; do
    sleep 10
    import -window root "$shots/screen.png" 2>/dev/null || true
  done
else
  echo "the client runs on $DISPLAY; close it or press Ctrl-C to end"
  wait "$CLIENT_PID" || true
fi
