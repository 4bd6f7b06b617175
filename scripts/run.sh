#!/usr/bin/env bash
# Builds the client and starts it against its configured service.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_BUILD_TESTS=OFF
cmake --build build/release
exec build/release/src/orvalis "$@"
