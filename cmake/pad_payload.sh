#!/bin/sh
# pad_payload.sh <strip> <in> <out> <size>: <in> without its debugging
# sections, filled up with zero bytes to exactly <size> bytes, as <out>.
set -eu
strip=$1 in=$2 out=$3 size=$4
"$strip" --strip-debug -o "$out.tmp" "$in"
have=$(stat -c %s "$out.tmp")
if [ "$have" -gt "$size" ]; then
  echo "pad_payload: $in is $have bytes, more than its $size" >&2
  rm -f "$out.tmp"
  exit 1
fi
truncate -s "$size" "$out.tmp"
mv -f "$out.tmp" "$out"
