#!/bin/bash
# The compressor's time on the inputs that cost its match search the most,
# beside random bytes of the same size (target: none more than 4x random).
#
# Every input is 48 KiB (49152 bytes), made here with a fixed seed:
#   random        random bytes (the yardstick)
#   AkB s k b     a random block A of s bytes repeated k times and then a
#                 fresh random block B of b bytes, over and over: long
#                 matches at many offsets, none long enough to be taken
#                 as they are
#   zeros         all zero bytes
#   period p      a random block of p bytes repeated
#   alphabet n    random bytes out of n values (short matches everywhere)
#   lzreal        the 20 KB compiled C test program, its segments joined
#                 (tests/emu/build-prog.sh; skipped without cc65)
#   random/N      the random bytes as segments of N bytes each (a file of
#                 thousands of short segments)
# For each: the stream's size and the least processor time of five runs
# (lzpack --time), and the time as a multiple of random's.
#
# Usage: bench/lz-worst.sh [BUILD-DIR]     (default build)
set -eu
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
lzpack=$build/lzpack
[ -x "$lzpack" ] || { echo "lz-worst: no $lzpack (build first)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

size=49152
# gen NAME PERL-EXPRESSION: 48 KiB of what the expression prints, seeded.
gen() {
    perl -e 'srand(13); sub rb { join "", map { chr int rand 256 } 1 .. $_[0] }
             my $out = ""; while (length $out < '$size') { $out .= '"$2"' }
             print substr $out, 0, '$size >"$tmp/$1"
}
gen random 'rb(4096)'
for skb in "1 500 1" "2 500 2" "4 200 8" "8 120 8" "16 60 16" "64 15 1" \
           "256 3 64" "900 1 1" "1000 1 24"; do
    set -- $skb
    gen "AkB-$1-$2-$3" '($a //= rb('"$1"')) x '"$2"' . rb('"$3"')'
done
gen zeros '"\0" x 4096'
for p in 1 3 100 1000 5000; do gen "period-$p" '($a //= rb('"$p"'))'; done
for n in 2 4 16; do gen "alphabet-$n" 'join "", map { chr int rand '"$n"' } 1 .. 4096'; done
if command -v cl65 >/dev/null 2>&1 &&
   tests/emu/build-prog.sh lzreal "$tmp/prog" >/dev/null 2>&1; then
    mkdir -p "$tmp/seg"
    "$lzpack" --split "$tmp/prog/lzreal.xex" "$tmp/seg"
    cat "$tmp"/seg/*.bin >"$tmp/lzreal"
fi

read -r _ base < <("$lzpack" --time "$tmp/random")
printf '%-18s %7s %7s %9s %6s\n' input bytes stream ms xrandom
worst=0
for path in "$tmp"/random "$tmp"/AkB-* "$tmp"/zeros "$tmp"/period-* \
            "$tmp"/alphabet-* "$tmp"/lzreal; do
    [ -f "$path" ] || continue
    f=${path##*/}
    read -r packed ms < <("$lzpack" --time "$tmp/$f")
    x=$(awk -v a="$ms" -v b="$base" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
    worst=$(awk -v a="$x" -v b="$worst" 'BEGIN { print (a > b) ? a : b }')
    printf '%-18s %7s %7s %9s %6s\n' "$f" "$(wc -c <"$tmp/$f")" "$packed" "$ms" "$x"
done
for piece in 1 4 64; do
    read -r packed ms < <("$lzpack" --time "$tmp/random" $piece)
    x=$(awk -v a="$ms" -v b="$base" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
    worst=$(awk -v a="$x" -v b="$worst" 'BEGIN { print (a > b) ? a : b }')
    printf '%-18s %7s %7s %9s %6s\n' "random/$piece" "$size" "$packed" "$ms" "$x"
done
echo "worst: ${worst}x random (target: at most 4x)"
