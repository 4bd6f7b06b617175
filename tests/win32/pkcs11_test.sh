#!/usr/bin/env bash
# The signing of a build whose key is kept in a hardware module, reached
# through its PKCS#11 module: SoftHSM's token plays the module, holding the
# key of the test build's certificate. The build's signing command signs a
# copy of the program with it, the signature passes the check against the
# test root, and the module's PIN shows nowhere in the build's output (its
# commands included) or its folder.
#
#   pkcs11_test.sh <program> <folder of signing_cert.sh> <run folder>
set -euo pipefail
program=$1 signing=$2 run=$3
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$run"
mkdir -p "$run/tokens"
export SOFTHSM2_CONF=$run/softhsm2.conf
printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$run/tokens" >"$SOFTHSM2_CONF"
pin=$(openssl rand -hex 8)
printf '%s' "$pin" >"$run/pin"
softhsm2-util --init-token --free --label orvalis --pin "$pin" --so-pin "$(openssl rand -hex 8)" >/dev/null
pass=(-passin "file:$signing/password")
openssl pkcs12 -in "$signing/signing.p12" "${pass[@]}" -nocerts -nodes 2>/dev/null |
  openssl pkcs8 -topk8 -nocrypt -out "$run/key.pem"
openssl pkcs12 -in "$signing/signing.p12" "${pass[@]}" -nokeys -out "$run/chain.pem" 2>/dev/null
softhsm2-util --import "$run/key.pem" --token orvalis --label signing --id 01 --pin "$pin" >/dev/null
rm "$run/key.pem"  # the key lives in the token only

# An unsigned copy of the program.
osslsigncode remove-signature -in "$program" -out "$run/program.exe" >/dev/null 2>&1 ||
  cp "$program" "$run/program.exe"
if osslsigncode verify -CAfile "$signing/root.pem" -in "$run/program.exe" >/dev/null 2>&1; then
  echo "FAIL: the copy is still signed" >&2
  exit 1
fi

module=$(find /usr/lib -name libsofthsm2.so -print -quit)
{
  cmake -S "$here/pkcs11" -B "$run/build" -G Ninja -DFILE="$run/program.exe" \
    -DORVALIS_SIGN_PKCS11_MODULE="$module" -DORVALIS_SIGN_PKCS11_KEY="pkcs11:token=orvalis;object=signing" \
    -DORVALIS_SIGN_CERTS="$run/chain.pem" -DORVALIS_SIGN_PASSWORD_FILE="$run/pin"
  cmake --build "$run/build" -v
} >"$run/build.log" 2>&1 || {
  cat "$run/build.log"
  echo "FAIL: the build did not sign" >&2
  exit 1
}
grep -q "authenticode-sign.sh" "$run/build.log" || { echo "FAIL: no signing command seen" >&2; exit 1; }
if grep -rqF -- "$pin" "$run/build.log" "$run/build"; then
  echo "FAIL: the PIN is in the build's output or folder" >&2
  exit 1
fi
out=$(osslsigncode verify -CAfile "$signing/root.pem" -in "$run/program.exe" 2>&1) || {
  echo "$out"
  echo "FAIL: the signature does not pass the check" >&2
  exit 1
}
grep -q "Subject: /O=Orvalis testes/CN=Orvalis assinatura de teste" <<<"$out"
echo "signed through the PKCS#11 module and checked"
