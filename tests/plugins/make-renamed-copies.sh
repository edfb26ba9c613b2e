#!/bin/sh
# Makes COUNT renamed copies of the "Zoo Copy" test plug-in, for scale tests and benchmarks by
# hand. Each copy reports its own file name as its plug-in name, so all are distinct plug-ins.
#   make-renamed-copies.sh <zoo folder> <destination folder> <count> [prefix]
set -eu
if [ $# -lt 3 ]; then
    echo "usage: $0 <zoo folder> <destination folder> <count> [prefix]" >&2
    exit 2
fi
zoo=$1 dest=$2 count=$3 prefix=${4:-Zoo Copy}
source="$zoo/Zoo Copy.vst3/Contents/x86_64-linux/Zoo Copy.so"
[ -f "$source" ] || { echo "not built: $source" >&2; exit 1; }

i=1
while [ "$i" -le "$count" ]; do
    name=$(printf '%s %04d' "$prefix" "$i")
    mkdir -p "$dest/$name.vst3/Contents/x86_64-linux"
    # cp, never ln: the loader would treat links to one file as one library.
    cp "$source" "$dest/$name.vst3/Contents/x86_64-linux/$name.so"
    i=$((i + 1))
done
