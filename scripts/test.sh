#!/usr/bin/env bash
# Builds the client with warnings as errors, AddressSanitizer and UBSan, and
# runs every test: unit, URL conformance, pages in chromium, end to end, and
# the performance bench once (CTest runs them all); then
# builds the Windows target and runs its tests under Wine (test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DORVALIS_WERROR=ON -DORVALIS_SANITIZE=ON -DORVALIS_SERVICE_HOST=servico.orvalis.test "$@"
cmake --build build/test
# Every label: unit, pages, e2e and bench (the bench once, one short round).
(cd build/test && ctest --output-on-failure --timeout 900)
bash scripts/test-windows.sh
