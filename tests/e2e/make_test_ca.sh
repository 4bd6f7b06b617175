#!/usr/bin/env bash
# Writes a throwaway certificate authority and a server certificate for the
# stand-in's host name into a folder of the build tree:
#   make_test_ca.sh <folder> <host name>
# ca.pem/ca.key, server.pem/server.key (for the host), other.pem/other.key
# (signed by the same CA for another name), localhost.pem/localhost.key (for
# loopback test servers), selfsigned.pem/selfsigned.key (localhost, no CA).
set -euo pipefail
folder=$1 host=$2
mkdir -p "$folder"
cd "$folder"
[[ -f ca.pem && -f server.pem && -f selfsigned.pem && $(cat host 2>/dev/null) == "$host" ]] && exit 0

openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 \
  -subj "/CN=Orvalis Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
issue() {
  local name=$1 dns=$2
  openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=$dns" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' \
    "$dns" >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$name.pem" \
    -days 825 -extfile "$name.ext" 2>/dev/null
  rm -f "$name.csr" "$name.ext"
}
issue server "$host"
issue other "outro.example"
issue localhost "localhost"
openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 825 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" 2>/dev/null
echo "$host" >host
