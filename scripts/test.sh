#!/usr/bin/env bash
# Builds the client with warnings as errors, AddressSanitizer and UBSan, and
# runs every test: unit, URL conformance, pages in chromium, end to end, and
# the performance bench once; then
# builds the Windows target and runs its tests under Wine (test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DORVALIS_WERROR=ON -DORVALIS_SANITIZE=ON -DORVALIS_SERVICE_HOST=servico.orvalis.test "$@"
cmake --build build/test
(cd build/test && ctest --output-on-failure --timeout 900)
# The performance bench once, with one short round: it proves that the bench
# works (it fails on a broken bench, never on slow figures).
/usr/bin/python3 tests/bench/bench.py --build build/test --rounds 1 --mosaic-seconds 10
bash scripts/test-windows.sh
