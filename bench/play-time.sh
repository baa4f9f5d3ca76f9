#!/bin/bash
# play-time.sh - how long the tapes of real programs play: for every
# binary-load file in DIR, the default tape, the /z tape and the turbo
# tapes tapefab makes of it (/t, and /t=BITS at every rate it offers),
# each tape's play time read from its chunks (gaps, 10 bits a byte of a
# data chunk at its rate, an "fsk " chunk's lengths), and each kind against
# the default: summed over the files, and the median and worst of the
# files' ratios.  A file a kind refuses is listed and left out of that
# kind's figures.
# Targets: /t at most 0.30 of the default, summed; the fastest rate at most
# 0.20.
#
# Usage: bench/play-time.sh DIR [path/to/tapefab]
#        (RATES="1250 2000" bench/play-time.sh DIR: those rates only)
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${1:?usage: bench/play-time.sh DIR [tapefab]}
tool=$(realpath "${2:-build/tapefab}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The rates offered, from the tool's own usage line.
rates=${RATES-$("$tool" 2>&1 | sed -n 's/^\/t=BITS - .*: \([0-9, and]*\) (.*/\1/p' | tr -cs '0-9' ' ')}
kinds=(/z /t)
for r in $rates; do [ "$r" = 1000 ] || kinds+=("/t=$r"); done

play() {
    sh "$root/tests/emu/cas-chunks.sh" "$1" |
        awk '$2 == "data" { t += $4 / 1000 + $3 * 10 / $6 }
             $2 == "fsk" { t += $4 / 1000 + $7 / 10000 }
             END { printf "%.2f", t }'
}

printf '%-44s %9s' file default
printf ' %9s' "${kinds[@]}"
echo
find "$dir" -maxdepth 1 -type f \( -iname '*.xex' -o -iname '*.com' -o -iname '*.exe' -o -iname '*.obj' \) |
    sort | while read -r f; do
    "$tool" "$f" "$tmp/d.cas" >/dev/null 2>&1 || continue
    line=$(basename "$f")
    times="$(play "$tmp/d.cas")"
    for opt in "${kinds[@]}"; do
        if "$tool" "$f" "$tmp/k.cas" "$opt" >/dev/null 2>&1; then
            times="$times $(play "$tmp/k.cas")"
        else
            times="$times refused"
        fi
    done
    printf '%-44s' "${line:0:44}"
    # shellcheck disable=SC2086
    printf ' %9s' $times
    echo
done | tee "$tmp/table"
for i in "${!kinds[@]}"; do
    awk -v c=$((i + 3)) -v kind="${kinds[$i]}" '$c != "refused" && NR > 0 { d += $2; k += $c; print $c / $2 > "/dev/stderr"; n++ }
        END { if (n == 0) printf "%s refused by every file", kind
              else printf "%s over %d files: default %.0f s, %.0f s, ratio %.3f", kind, n, d, k, k / d }' \
        "$tmp/table" 2>"$tmp/ratios"
    sort -g "$tmp/ratios" | awk '{ r[NR] = $1 }
        END { if (NR == 0) { print ""; exit }
              printf "; per file median %.3f, worst %.3f\n",
              (NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2), r[NR] }'
done
