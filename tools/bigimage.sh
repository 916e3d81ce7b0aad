#!/usr/bin/env bash
# Time tovrik on a large disk image: a sparse HFS image of 650 MiB in /tmp
# whose catalog holds 1000 small documents (tools/mkimage.cpp). Prints how
# long tovrik takes to show all of them, one of them by its path, and the
# same from a pipe, beside how long cat takes to read the image; then the
# same of the image as BinHex (made by macutils' binhex, where it is
# installed), whose forks are decoded from the body as the volume is
# walked; removes the image. Not part of the test run.
#
#     tools/bigimage.sh [SIZE-MiB [FILES]]   (builds in build-bigimage)
set -euo pipefail
cd "$(dirname "$0")/.."

size=${1:-650}
files=${2:-1000}
cmake -S . -B build-bigimage -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
  -DTOVRIK_BENCH=OFF >/dev/null
cmake --build build-bigimage -j12 --target tovrik mkimage >/dev/null
bin=build-bigimage/tovrik

img=$(mktemp /tmp/tovrik-image.XXXXXX)
out=$(mktemp /tmp/tovrik-image-out.XXXXXX)
hqx=$img.hqx
trap 'rm -f "$img" "$out" "$hqx"' EXIT
build-bigimage/mkimage "$img" "$size" "$files"

# The seconds, to the millisecond, that the command takes, its output
# into $out.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >"$out" 2>&1 </dev/null || true
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) ms"
}

echo "bigimage: all $files documents: $(seconds "$bin" "$img"), $(grep -c '^file: ' "$out") shown"
echo "bigimage: one of them by its path: $(seconds "$bin" "$img:Big Disk:Folder 7:Document 150")"
echo "bigimage: all of them from a pipe: $(seconds sh -c "cat '$img' | '$bin' /dev/stdin")"
echo "bigimage: cat of the image: $(seconds cat "$img")"
echo "bigimage: cat of the image from a pipe: $(seconds sh -c "cat '$img' | cat >/dev/null")"

if command -v binhex >/dev/null; then
  binhex -d -t dImg -c dCpy "$img" >"$hqx"
  echo "bigimage: BinHex of the image: $(( $(stat -c %s "$hqx") / 1000000 )) MB"
  echo "bigimage: BinHex, all $files documents: $(seconds "$bin" "$hqx"), $(grep -c '^file: ' "$out") shown"
  echo "bigimage: BinHex, one of them by its path: $(seconds "$bin" "$hqx:Big Disk:Folder 7:Document 150")"
  echo "bigimage: BinHex, all of them from a pipe: $(seconds sh -c "cat '$hqx' | '$bin' /dev/stdin")"
  echo "bigimage: cat of the BinHex: $(seconds cat "$hqx")"
fi
