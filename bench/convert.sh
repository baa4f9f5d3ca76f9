#!/bin/sh
# Conversion speed and memory.  Converts a 64 MiB file and compares the time
# with cp of the same file in the same run (target: at most 3x cp), and
# reports peak memory for a 1 MiB and a 256 MiB input (target: the same few
# MiB for both).  Usage: bench/convert.sh [path/to/tapefab]
set -e
tool=${1:-build/tapefab}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

best() {  # best of 5 wall-clock times of a command, in seconds
    b=""
    for _ in 1 2 3 4 5; do
        s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

head -c 67108864 /dev/urandom >"$tmp/in64"
cp "$tmp/in64" "$tmp/warm"  # both read from the page cache
tcp=$(best cp "$tmp/in64" "$tmp/copy")
ttf=$(best "$tool" "$tmp/in64" "$tmp/out.cas")
echo "64 MiB: cp ${tcp}s, tapefab ${ttf}s, ratio $(echo "scale=2; $ttf / $tcp" | bc)x (target <= 3x)"

for mib in 1 256; do
    head -c $((mib * 1048576)) /dev/urandom >"$tmp/in"
    rss=$(/usr/bin/time -f %M "$tool" "$tmp/in" "$tmp/out.cas" 2>&1 >/dev/null)
    echo "${mib} MiB input: peak RSS ${rss} KiB"
    rm -f "$tmp/in" "$tmp/out.cas"
done
