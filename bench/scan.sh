#!/bin/sh
# bench/scan.sh [BUILDDIR]: digitising the audio of a 40 KB program's tape
# (about 14 minutes at 600 baud) with tapescan: the time as a ratio to the
# audio's length (target: a few seconds, a ratio well under 0.01) and the
# peak memory, against the same for a 4 KB program (target: the same).
set -eu
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A binary-load file: one segment of SIZE random bytes at $2000.
program() {
    size=$1
    end=$((0x2000 + size - 1))
    printf '\377\377\000\040' >"$tmp/p.xex"
    printf "\\$(printf %03o $((end & 255)))\\$(printf %03o $((end >> 8)))" >>"$tmp/p.xex"
    head -c "$size" /dev/urandom >>"$tmp/p.xex"
}

for size in 4096 40960; do
    program "$size"
    "$build/tapefab" "$tmp/p.xex" "$tmp/p.cas" >/dev/null
    "$build/tapewav" "$tmp/p.cas" "$tmp/p.wav"
    audio=$(soxi -D "$tmp/p.wav")
    /usr/bin/time -f '%e %M' -o "$tmp/time" "$build/tapescan" "$tmp/p.wav" "$tmp/back.cas"
    read -r seconds kib <"$tmp/time"
    "$build/tapescan" --check "$tmp/p.wav" "$tmp/p.cas" | tail -1 >"$tmp/verdict"
    awk -v s="$seconds" -v a="$audio" -v k="$kib" -v n="$size" -v v="$(cat "$tmp/verdict")" 'BEGIN {
        printf "%6d bytes: audio %d:%04.1f, tapescan %.2f s (ratio %.4f), peak %d KiB, check %s\n",
            n, a / 60, a % 60, s, s / a, k, v }'
done
