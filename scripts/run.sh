#!/usr/bin/env bash
# Builds the client and starts it.
#
#   bash scripts/run.sh          against a stand-in of the service, in a
#                                sandbox of Linux namespaces (nothing on the
#                                machine changes): the whole road on a fresh
#                                machine
#   bash scripts/run.sh --real   as built, against its configured service
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [[ ${1:-} == --real ]]; then
  shift
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_BUILD_TESTS=OFF
  cmake --build build/release
  exec build/release/src/orvalis "$@"
fi

host=servico.orvalis.test
bash tests/e2e/make_test_ca.sh build/demo/test-ca "$host"
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_BUILD_TESTS=OFF \
  -DORVALIS_SERVICE_HOST="$host" -DORVALIS_EXTRA_ROOTS="$PWD/build/demo/test-ca/ca.pem"
cmake --build build/demo
export ORVALIS_SERVICE_HOST="$host" ORVALIS_TEST_CA_DIR="$PWD/build/demo/test-ca"
exec /usr/bin/python3 tests/e2e/sandbox.py /usr/bin/python3 tests/e2e/demo.py \
  "$PWD/build/demo/src/orvalis" "$PWD/build/demo/screenshots" "$@"
