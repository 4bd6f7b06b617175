#!/usr/bin/env bash
# The icon files are what icons/generate.py writes, with the sizes the build
# expects and every pixel opaque #5A2EA6.
set -euo pipefail
icons="$(dirname "$0")/../icons"
python3 "$icons/generate.py" --check
check() {
  local file=$1 want=$2
  local got
  got=$(identify -format '%wx%h:%k:%[pixel:p{0,0}]:%[opaque] ' "$icons/$file")
  [[ $got == "$want" ]] || { echo "FAIL: $file is '$got', expected '$want'"; exit 1; }
}
pixel='srgba(90,46,166,1)'
check 32x32.png "32x32:1:$pixel:true "
check 128x128.png "128x128:1:$pixel:true "
check 128x128@2x.png "256x256:1:$pixel:true "
check icon.png "512x512:1:$pixel:true "
ico=""
for size in 16 24 32 48 64 128 256; do ico+="${size}x${size}:1:$pixel:true "; done
check icon.ico "$ico"
echo "icons ok"
