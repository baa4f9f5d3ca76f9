#!/bin/bash
# bench/recorder.sh [BUILDDIR]: candidate tape encodings through the
# recorder model (doc/recorder.md), at its nominal set and all 21 corners.
#
# 1. recorderbench's own table: every encoding and rate, every degradation
#    applied in the process (speed, drift, wow, flutter, white noise at
#    20 dB SNR, a 300-7000 Hz band, 8 bits, and all of them at once).
# 2. The decoder's delays and what it makes of short runs, every set.
# 3. A cross-check of the in-process degradations with the real tools: the
#    clean signal of a few encodings rendered to WAV, degraded by sox and
#    wavwarp, read back through every set.  A line for each: the sets with
#    an error, and the weakest margin of the others.
set -eu
build=${1:-build}
bench="$build/recorderbench"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

echo "## Through the model, degraded in process"
echo
nice "$bench" table --bits=4000
echo
echo "## The decoder's delays"
echo
"$bench" delays
echo
echo "## Degraded by sox and wavwarp"
echo
echo "| encoding | degradation | sets with errors | weakest margin |"
echo "|---|---|---|---|"
degrade() {
    local c=$1 o=$2
    case "$3" in
    speed-4) "$build/wavwarp" "$c" "$o" --speed=0.96 ;;
    speed+4) "$build/wavwarp" "$c" "$o" --speed=1.04 ;;
    wow) "$build/wavwarp" "$c" "$o" --wow=0.005:1 ;;
    flutter) "$build/wavwarp" "$c" "$o" --wow=0.005:10 ;;
    noise20)  # the tones' RMS is 0.354, sox's white noise 0.577 at vol 1
        sox "$c" -p synth whitenoise vol "$(awk 'BEGIN { print 0.354 / 10 ^ (20 / 20) / 0.577 }')" |
            sox -m -v 0.5 "$c" -v 0.5 - "$o" ;;
    band) sox "$c" "$o" sinc 300-7000 ;;
    8bit) sox "$c" -b 8 "$o" ;;
    all) "$build/wavwarp" "$c" "$tmp/w.wav" --speed=0.96 --drift=0.01 --wow=0.005:1 --wow=0.005:10
         sox "$tmp/w.wav" -p synth whitenoise vol "$(awk 'BEGIN { print 0.354 / 10 ^ (20 / 20) / 0.577 }')" |
            sox -m -v 0.5 "$tmp/w.wav" -v 0.5 - -b 8 "$o" sinc 300-7000 ;;
    esac
}
for enc in "nrz 600" "nrz 900" "runs 1050" "runs 1200" "runs 1350"; do
    name=${enc% *} x=${enc#* }
    "$bench" render "$name" "$x" "$tmp/clean.wav"
    for d in speed-4 speed+4 wow flutter noise20 band 8bit all; do
        degrade "$tmp/clean.wav" "$tmp/bad.wav" "$d"
        "$bench" read "$name" "$x" "$tmp/bad.wav" >"$tmp/out.txt" || true
        awk -v e="$enc" -v d="$d" '
            { m = $5; sub(/%/, "", m) }
            $2 != "0" { bad++ }
            $2 == "0" && (weak == "" || m + 0 < weak) { weak = m + 0 }
            END { printf "| %s | %s | %d | %s |\n", e, d, bad, weak == "" ? "-" : weak "%" }' "$tmp/out.txt"
    done
done
