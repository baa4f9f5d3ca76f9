#!/bin/bash
# bench/rates.sh [RUNS] [BUILDDIR]: turbo blocks (1024 random bytes, the
# turbo tape's format, lib/tape/turbo_tape.h) at each bit rate, read as
# the turbo loader reads them through the recorder model's nominal set and
# every corner (recorderbench render/read turbo), played two ways:
#
#   clean  as from a phone or a computer through a cable or an adapter:
#          no wow, flutter or change of speed; white noise 40 dB under the
#          tones
#   tape   as from a worn cassette, degraded as bench/turbo-chain.sh does:
#          wavwarp 4 % slow speeding up (or, every other run, 4 % fast
#          slowing down) by 8 % a minute, wow 0.5 % at 1 Hz, flutter 0.5 %
#          at 10 Hz; sox: a 300-7000 Hz band, white noise 20 dB under the
#          tones, 8 bits
#
# RUNS blocks a rate and way (default 4), each with new noise.  A markdown
# table: a row a set, for each rate and way the weakest run's margin (a
# share of half a bit, as doc/turbo-tape.md gives it) or how many blocks
# read wrong (on tape: how many of those were played fast).  RATES (default "1000 1250 1500 1800 2000 2400") chooses
# the rates.
set -eu
runs=${1:-4}
build=${2:-build}
bench="$build/recorderbench"
rates=${RATES:-1000 1250 1500 1800 2000 2400}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

noise() {  # noise IN OUT DB: white noise DB under the tones (as run-scenario.sh)
    local vol len
    vol=$(awk -v db="$3" 'BEGIN { printf "%.5f", 0.354 / 0.577 / 10 ^ (db / 20) }')
    len=$(soxi -D "$1")
    sox -n -r "$(soxi -r "$1")" -c 1 "$tmp/n.wav" synth "$len" whitenoise vol "$vol"
    sox -m -v 1 "$1" -v 1 "$tmp/n.wav" "$2"
}
: >"$tmp/all.txt"
for rate in $rates; do
    "$bench" render turbo "$rate" "$tmp/clean.wav"
    len=$(soxi -D "$tmp/clean.wav")
    drift=$(awk -v l="$len" 'BEGIN { printf "%.5f", 0.08 * l / 60 }')
    for way in clean tape; do
        for run in $(seq "$runs"); do
            if [ "$way" = clean ]; then
                noise "$tmp/clean.wav" "$tmp/played.wav" 40
            else
                if [ $((run % 2)) = 1 ]; then
                    warp="--speed=0.96 --drift=$drift"
                else
                    warp="--speed=1.04 --drift=-$drift"
                fi
                # shellcheck disable=SC2086
                "$build/wavwarp" "$tmp/clean.wav" "$tmp/w.wav" $warp --wow=0.005:1 --wow=0.005:10
                sox "$tmp/w.wav" "$tmp/b.wav" sinc 300-7000
                noise "$tmp/b.wav" "$tmp/nz.wav" 20
                sox "$tmp/nz.wav" -b 8 "$tmp/played.wav"
            fi
            speed=slow
            [ "$way" = clean ] || [ $((run % 2)) = 1 ] || speed=fast
            "$bench" read turbo "$rate" "$tmp/played.wav" |
                sed "s/^/$rate $way $speed /" >>"$tmp/all.txt" || true
        done
    done
done
# "RATE WAY SPEED SET: N errors, margin M%" -> the table.
awk -v rates="$rates" '
    { sub(/:$/, "", $4); key = $4 SUBSEP $1 SUBSEP $2
      if (!($4 in seen)) { seen[$4] = 1; order[++n] = $4 }
      m = $8; sub(/%/, "", m); runs[key]++
      if ($5 != "0") { bad[key]++; if ($3 == "fast") fast[key]++ }
      else if (!(key in weak) || m + 0 < weak[key]) weak[key] = m + 0 }
    END {
      k = split(rates, r, " ")
      printf "| set |"; for (i = 1; i <= k; i++) printf " %s clean | %s tape |", r[i], r[i]
      printf "\n|---|"; for (i = 1; i <= 2 * k; i++) printf "---|"; printf "\n"
      for (s = 1; s <= n; s++) {
        printf "| %d %s |", s - 1, order[s]
        for (i = 1; i <= k; i++) for (w = 1; w <= 2; w++) {
          key = order[s] SUBSEP r[i] SUBSEP (w == 1 ? "clean" : "tape")
          if (key in bad) {
            if (w == 2) printf " **%d/%d fail** (%d fast) |", bad[key], runs[key], fast[key]
            else printf " **%d/%d fail** |", bad[key], runs[key]
            nbad[i, w]++
          }
          else { printf " %s%% |", weak[key]; if (!((i, w) in low) || weak[key] < low[i, w]) low[i, w] = weak[key] }
        }
        printf "\n"
      }
      printf "| every set |"
      for (i = 1; i <= k; i++) for (w = 1; w <= 2; w++)
        if ((i, w) in nbad) printf " **%d fail** |", nbad[i, w]; else printf " %s%% |", low[i, w]
      printf "\n"
    }' "$tmp/all.txt"
