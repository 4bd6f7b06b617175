#!/bin/bash
# Throwaway release keys and a signed update manifest for the unit tests:
#   release.pem, release.pub.pem   the key the tests trust
#   other.pem, other.pub.pem       a key they do not
#   Orvalis-9.9.9-setup.exe        a stand-in setup program (random bytes)
#   atualizacao.json, .json.sig    its feed of version 9.9.9 on HOST, written
#                                  and signed by scripts/update-manifest.sh
#   atualizacao.other.sig          the manifest's signature by the other key
#   padded.sig, short.sig          two more by the release key: one whose r
#                                  and s both take 33 DER bytes (a leading
#                                  zero), one whose r and s take 32 or fewer
# Usage: make_keys.sh DIR HOST. Made once, again when HOST or these scripts
# change.
set -euo pipefail
dir=$1 host=$2
publish=$(cd "$(dirname "$0")/../../scripts" && pwd)/update-manifest.sh
stamp=$(cat "$0" "$publish" <(echo "$host") | sha256sum | cut -d' ' -f1)
[ "$(cat "$dir/.stamp" 2>/dev/null)" = "$stamp" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
for name in release other; do
  openssl ecparam -name prime256v1 -genkey -noout -out "$name.pem"
  openssl ec -in "$name.pem" -pubout -out "$name.pub.pem" 2>/dev/null
done
openssl rand -out Orvalis-9.9.9-setup.exe 300000
bash "$publish" Orvalis-9.9.9-setup.exe 9.9.9 "https://$host/cliente/windows/Orvalis-9.9.9-setup.exe" \
  release.pem . >/dev/null
openssl dgst -sha256 -sign other.pem -out atualizacao.other.sig atualizacao.json
# ECDSA signatures are random: sign until each shape has turned up.
for _ in $(seq 400); do
  openssl dgst -sha256 -sign release.pem -out try.sig atualizacao.json
  read -r -a der <<<"$(od -An -v -tu1 try.sig | tr -s ' \n' ' ')"
  r=${der[3]} s=${der[$((5 + der[3]))]}
  if [ "$r" = 33 ] && [ "$s" = 33 ] && [ ! -f padded.sig ]; then cp try.sig padded.sig; fi
  if [ "$r" -le 32 ] && [ "$s" -le 32 ] && [ ! -f short.sig.part ]; then cp try.sig short.sig.part; fi
  [ -f padded.sig ] && [ -f short.sig.part ] && break
done
rm -f try.sig
[ -f padded.sig ]
mv short.sig.part short.sig
echo "$stamp" >.stamp
