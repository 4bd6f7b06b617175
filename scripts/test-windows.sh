#!/usr/bin/env bash
# Builds the client for Windows with mingw-w64 and runs its tests under Wine:
# the unit suite with the URL conformance suite, and the tests of the Win32
# layer and of the installers. The build is signed with a throwaway
# certificate made for it (build/win64-signing), which the tests check the
# signatures against. Extra arguments go to the configure step.
#
# The libraries the client needs (ICU, libcurl, Brotli, GoogleTest) are
# cross-built from Debian's source packages into build/win64-deps once, and
# again only when their versions or their build change (a stamp says which).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo

deps=$root/build/win64-deps
build=$root/build/win64

# --- the source packages ------------------------------------------------------
# From the release's own archive: the security archive serves no sources.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=(icu curl brotli)

if ! apt-get source --print-uris -qq -t "$codename" brotli >/dev/null 2>&1; then
  $sudo tee /etc/apt/sources.list.d/orvalis-deb-src.sources >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $sudo apt-get update -qq
fi
# Their descriptions, one per package, name the versions.
versions=$(apt-get source --print-uris -qq -t "$codename" "${sources[@]}" | grep -o "[^/]*\.dsc'")

# What the prefix is built from: the source versions, the build of the
# dependencies, the toolchain and the compiler.
stamp=$(
  echo "$versions"
  dpkg-query -W -f='${Package} ${Version}\n' googletest nlohmann-json3-dev \
    g++-mingw-w64-x86-64-posix icu-devtools
  cat cmake/win32-deps/CMakeLists.txt cmake/mingw-w64.cmake
)
stamp=$(sha256sum <<<"$stamp" | cut -d' ' -f1)

if [[ ! -f $deps/prefix/.stamp || $(cat "$deps/prefix/.stamp") != "$stamp" ]]; then
  echo "== Cross-building the libraries for Windows"
  rm -rf "$deps/src" "$deps/build" "$deps/prefix"
  mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -qq -t "$codename" "${sources[@]}" >/dev/null)
  cmake -S cmake/win32-deps -B "$deps/build" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DORVALIS_DEPS_SOURCES="$deps/src" \
    -DCMAKE_INSTALL_PREFIX="$deps/prefix" -DORVALIS_WIN32_DEPS="$deps/prefix"
  cmake --build "$deps/build"
  cmake --install "$deps/build" >/dev/null
  echo "$stamp" >"$deps/prefix/.stamp"
fi

# --- the client and its tests -------------------------------------------------
# A Wine prefix of this run's own, made on first use (cmake/wine-run.sh).
stop_wine() {
  [[ -d $build/wine ]] && WINEPREFIX=$build/wine /usr/lib/wine/wineserver -k 2>/dev/null || true
}
stop_wine
rm -rf "$build/wine" "$build/wine.lock"
trap stop_wine EXIT

# No timestamp server: the tests run without a network.
signing=$root/build/win64-signing
bash tests/win32/signing_cert.sh "$signing"
# A throwaway release key, whose public half the build checks update feeds with.
update_keys=$root/build/win64-update-keys
bash tests/update/make_keys.sh "$update_keys" servico.orvalis.test
cmake -S . -B "$build" -G Ninja --toolchain "$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Debug -DORVALIS_WERROR=ON -DORVALIS_WIN32_DEPS="$deps/prefix" \
  -DORVALIS_SERVICE_HOST=servico.orvalis.test \
  -DORVALIS_SIGN_PKCS12="$signing/signing.p12" -DORVALIS_SIGN_PASSWORD_FILE="$signing/password" \
  -DORVALIS_TEST_SIGNING_ROOT="$signing/root.pem" \
  -DORVALIS_UPDATE_PUBLIC_KEY="$update_keys/release.pub.pem" "$@"
cmake --build "$build"
cd "$build"
ctest --output-on-failure --timeout 900
