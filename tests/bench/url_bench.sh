#!/usr/bin/env bash
# Runs the URL parser's benchmark and Node's URL on the same inputs, one after
# the other in one run, from an optimised build without sanitizers.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target orvalis-url-bench >/dev/null
data=$(sed -n 's/^ORVALIS_CONFORMANCE_DIR:PATH=//p' "$build/CMakeCache.txt")/urltestdata.json
"$build/tests/orvalis-url-bench" --benchmark_min_time=2
node "$root/tests/bench/url_bench_node.mjs" "$data"
