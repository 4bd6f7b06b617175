#!/usr/bin/env bash
# Builds the client with warnings as errors, AddressSanitizer and UBSan, and
# runs every test: unit, URL conformance, pages in chromium, end to end, and
# the performance bench once (CTest runs them all); then
# builds the Windows target and runs its tests under Wine (test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The asan preset of CMakePresets.json (build/test: Ninja, Debug, warnings as
# errors, the sanitizers, the test service host); more CMake arguments may
# follow, as in: bash scripts/test.sh -DORVALIS_ACCELERATION=never
cmake --preset asan "$@"
cmake --build --preset asan
# Every label: unit, pages, e2e and bench (the bench once, one short round).
ctest --preset asan
bash scripts/test-windows.sh
