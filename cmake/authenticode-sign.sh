#!/usr/bin/env bash
# Signs a Windows file in place with an Authenticode signature (SHA-256
# digests), by osslsigncode; an MSI gets the signature of its extra stream
# too. The options file, one word a line, names the certificate and its
# key, the file that holds the password or PIN, and the timestamp server, as
# cmake/WindowsSigning.cmake writes it; no password is ever an argument.
#
#   authenticode-sign.sh <options file> <file>
set -euo pipefail
mapfile -t options <"$1"
file=$2
[[ $file == *.msi || $file == *.MSI ]] && options+=(-add-msi-dse)

# Beside the file, so that the signed copy replaces it in one rename.
signed=$(mktemp "$file.signing-XXXXXX")
trap 'rm -f "$signed"' EXIT
rm -f "$signed"  # osslsigncode writes a file of its own
# Its "Succeeded" is not needed in the build's output; its errors are.
if ! osslsigncode sign "${options[@]}" -h sha256 -in "$file" -out "$signed" >/dev/null; then
  echo "authenticode-sign: $(basename "$file") could not be signed" >&2
  exit 1
fi
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
