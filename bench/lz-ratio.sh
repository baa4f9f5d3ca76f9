#!/bin/bash
# The compressed segment stream (doc/lz-format.md): its size against
# gzip -9 and xz -9, the compressor's time, and the 6502 decoder's speed
# on the machine.
#
# Sizes: for each test program (tests/emu/build-prog.sh) and lzreal (a
# 20 KB compiled C program), the segments' data, the sum of our streams
# (each segment on its own, check values included), gzip -9 of each
# segment on its own (summed, 18-byte frames included), and gzip -9 and
# xz -9 of the whole .xex (headers included; they may match across
# segments, which a segment's stream may not).  Time: lzpack --split over
# the file, which also decodes every stream again with the model.
#
# Speed: tests/emu/progs/lzdecode.s decoded in atari800 (PAL 800XL,
# in-memory lzin of 19 cycles a byte): frames, bytes a frame with the
# text screen on and with ANTIC's DMA off; the cycles those frames hold
# (from a calibration loop the program runs) less lzin's, the model's
# count and the bound of lib/lz/lz.h.
#
# Usage: bench/lz-ratio.sh [BUILD-DIR]     (default build)
set -eu
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
lzpack=$build/lzpack
[ -x "$lzpack" ] || { echo "lz-ratio: no $lzpack (build first)" >&2; exit 1; }
for tool in gzip xz; do
    command -v $tool >/dev/null || { echo "lz-ratio: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

bytes() { cat "$@" | wc -c | tr -d ' '; }
ms() { echo $(($(date +%s%N) / 1000000)); }

echo "sizes in bytes (ours: segment streams, check values included)"
printf '%-14s %5s %7s %7s %9s %9s %7s %8s\n' program segs data ours gzip-seg gzip-file xz-file pack-ms
for prog in multiseg bigmem norun tiny lowmem cprog-atari cprog-atarixl hello lzreal; do
    dir=$tmp/$prog
    tests/emu/build-prog.sh "$prog" "$dir" >/dev/null
    mkdir -p "$dir/seg"
    t0=$(ms)
    "$lzpack" --split "$dir/$prog.xex" "$dir/seg"
    t1=$(ms)
    gzseg=0
    for bin in "$dir"/seg/*.bin; do gzseg=$((gzseg + $(gzip -9n <"$bin" | wc -c))); done
    printf '%-14s %5s %7s %7s %9s %9s %7s %8s\n' "$prog" \
        "$(ls "$dir"/seg/*.bin | wc -l | tr -d ' ')" "$(bytes "$dir"/seg/*.bin)" \
        "$(bytes "$dir"/seg/*.lz)" "$gzseg" "$(gzip -9n <"$dir/$prog.xex" | wc -c | tr -d ' ')" \
        "$(xz -9 <"$dir/$prog.xex" | wc -c | tr -d ' ')" "$((t1 - t0))"
done
big=$tmp/big.bin
head -c 65536 /dev/urandom >"$big"
t0=$(ms); "$lzpack" "$big" "$big.lz"; t1=$(ms)
echo "64 KiB of random bytes: $((t1 - t0)) ms"
head -c 65536 /dev/zero >"$big"
t0=$(ms); "$lzpack" "$big" "$big.lz"; t1=$(ms)
echo "64 KiB of zeros: $((t1 - t0)) ms"

echo
echo "decoding on the machine (atari800, PAL 800XL)"
work=$tmp/decode
LZPACK=$lzpack tests/emu/run-scenario.sh --work "$work" --prog lzdecode --machine xl --run \
    --expect "$(printf 'RANDOM OK\nRUNS OK\nREAL OK\nMIX OK')" >"$tmp/decode.out" ||
    { cat "$tmp/decode.out" >&2; echo "lz-ratio: the decoder test failed" >&2; exit 1; }
# CALIB: turns of a 19-cycle loop (8 more once a 256) in 50 frames, DMA off.
calib=$(tr '\233' '\n' <"$work/h/LZTIME" | sed -n 's/^CALIB //p')
perframe=$(awk -v n=$((16#$calib)) 'BEGIN { printf "%d", (n * 19 + int(n / 256) * 8) / 50 }')
echo "cycles a frame with DMA off, measured: $perframe"
printf '%-7s %6s %6s %7s %7s %8s %8s %9s %9s %9s\n' case out in frames frames- bytes/fr bytes/fr measured model bound
printf '%-7s %6s %6s %7s %7s %8s %8s %9s %9s %9s\n' "" "" "" screen "DMA off" screen "DMA off" cycles cycles cycles
tr '\233' '\n' <"$work/h/LZTIME" | while read -r name on off; do
    [ -n "$name" ] && [ "$name" != CALIB ] || continue
    lower=$(echo "$name" | tr 'A-Z' 'a-z')
    read -r _ in _ out _ cycles _ bound < <("$lzpack" --cycles "$work/lz$lower.bin")
    on=$((16#$on)) off=$((16#$off))
    per() { if [ "$2" -gt 0 ]; then awk "BEGIN { printf \"%.0f\", $1 / $2 }"; else echo "-"; fi; }
    # Measured: the DMA-off frames (the decode ends within the frame after
    # the last one counted: +-1 frame) less lzin's 19 cycles a byte.
    measured=$((off * perframe - 19 * in))
    [ "$off" -gt 0 ] || measured="<1 frame"
    printf '%-7s %6s %6s %7s %7s %8s %8s %9s %9s %9s\n' "$name" "$out" "$in" "$on" "$off" \
        "$(per "$out" "$on")" "$(per "$out" "$off")" "$measured" "$cycles" "$bound"
done
echo "(measured: to within a frame; model: each step at its slower case)"
