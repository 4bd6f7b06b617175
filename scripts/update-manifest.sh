#!/usr/bin/env bash
# Writes the update feed for a signed setup program: atualizacao.json (the
# manifest: version, the setup's HTTPS address, its size and SHA-256) and
# atualizacao.json.sig (the manifest's signature by the release key, DER
# ECDSA P-256 over SHA-256), both in OUT_DIR (default: the setup's folder).
#
#   bash scripts/update-manifest.sh SETUP VERSION ADDRESS RELEASE_KEY.pem [OUT_DIR]
#
# ADDRESS is where the setup will be served, on the service's own host.
set -euo pipefail

if [[ $# -lt 4 || $# -gt 5 ]]; then
  echo "usage: $0 SETUP VERSION ADDRESS RELEASE_KEY.pem [OUT_DIR]" >&2
  exit 2
fi
setup=$1 version=$2 address=$3 key=$4 out=${5:-$(dirname "$1")}

number='(0|[1-9][0-9]{0,4})'
if [[ ! $version =~ ^$number(\.$number){0,3}$ ]]; then
  echo "$0: the version must be dotted numbers (1.4.0)" >&2
  exit 2
fi
if [[ ! $address =~ ^https://[a-z0-9.-]+/[^\"\\[:space:]]+$ ]]; then
  echo "$0: the address must be https://<service host>/<path> (no port, no quotes)" >&2
  exit 2
fi
[[ -f $setup ]] || { echo "$0: no file $setup" >&2; exit 2; }

size=$(stat -c %s "$setup")
sha256=$(sha256sum "$setup" | cut -d' ' -f1)
mkdir -p "$out"
printf '{"formato": 1, "versao": "%s", "endereco": "%s", "tamanho": %s, "sha256": "%s"}\n' \
  "$version" "$address" "$size" "$sha256" >"$out/atualizacao.json"
openssl dgst -sha256 -sign "$key" -out "$out/atualizacao.json.sig" "$out/atualizacao.json"
echo "$out/atualizacao.json: $version, $size bytes, sha256 $sha256"
