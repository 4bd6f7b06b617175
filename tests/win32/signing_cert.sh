#!/usr/bin/env bash
# Makes a throwaway code-signing certificate for the tests' signed build: a
# root of its own, and a code-signing certificate that the root issued, with
# its key in a PKCS#12 file whose random password is in a file beside it.
# Nothing here is trusted anywhere but in the tests' own checks.
#
#   signing_cert.sh <folder>
# leaves <folder>/root.pem, <folder>/signing.p12 and <folder>/password; a
# folder that already holds them, valid for one more day, is left as it is
# (a new certificate makes the build sign everything again).
set -euo pipefail
folder=$1
if [[ -s $folder/root.pem && -s $folder/signing.p12 && -s $folder/password ]] &&
  openssl x509 -checkend 86400 -noout -in "$folder/root.pem" >/dev/null; then
  exit 0
fi

mkdir -p "$folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
umask 077

openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 30 -subj "/O=Orvalis testes/CN=Raiz de teste" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/root.key" -out "$work/root.pem" 2>/dev/null
openssl req -newkey rsa:3072 -nodes -sha256 -subj "/O=Orvalis testes/CN=Orvalis assinatura de teste" \
  -keyout "$work/signing.key" -out "$work/signing.csr" 2>/dev/null
cat >"$work/signing.ext" <<'END'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
END
openssl x509 -req -sha256 -days 30 -in "$work/signing.csr" -CA "$work/root.pem" -CAkey "$work/root.key" \
  -CAcreateserial -extfile "$work/signing.ext" -out "$work/signing.pem" 2>/dev/null
openssl rand -hex 24 >"$work/password"
openssl pkcs12 -export -inkey "$work/signing.key" -in "$work/signing.pem" -certfile "$work/root.pem" \
  -passout "file:$work/password" -out "$work/signing.p12"
# The password file holds the password alone, as osslsigncode reads it.
printf '%s' "$(cat "$work/password")" >"$work/password.txt"
mv "$work/password.txt" "$folder/password"
mv "$work/signing.p12" "$folder/signing.p12"
mv "$work/root.pem" "$folder/root.pem"
