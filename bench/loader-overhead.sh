#!/bin/bash
# Loader overhead: the time our boot loader adds to loading a program from
# tape, in emulated time (atari800, real cassette timing, PAL).
# Target: at most 1 s.
#
#   overhead = (program's first instruction - the image's play time)
#            - (a plain boot file's init     - its own play time)
#
# The first term is what loading with the loader costs beyond the tape
# itself; the second is the OS's own cassette boot cost (power-on, the
# beep and key, its reads), measured the same way with our one-file boot
# tape (tests/emu/progs/bootprobe.s), and the loader pays it too.  Times
# come from RTCLOK stamps the programs write to H:TIME, in PAL frames of
# 1/49.86 s.  Play time = the gaps plus 10 bits a byte at the declared
# rate, times the emulator's measured tape speed: atari800 plays a tape
# about 0.9% slower than nominal at PAL, which over a few hundred records
# is seconds, so the factor is measured here from two boot tapes that
# differ by 96 records.
#
# The program is tests/emu/progs/norun.s (8 KiB of data, entry stamp).
# Usage: bench/loader-overhead.sh [path/to/tapefab]
set -eu
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/tapefab}")
scenario=tests/emu/run-scenario.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

FRAME_HZ=49.86  # atari800 PAL: 312 lines x 114 cycles at 1.773447 MHz

# run NAME PROG MACHINE EXPECT [tapefab options]: one real-timing PAL run.
run() {
    local name=$1 prog=$2 machine=$3 expect=$4
    shift 4
    local args=()
    for o in "$@"; do args+=(--opt "$o"); done
    if ! "$scenario" --tapefab "$tool" --work "$tmp/$name" --prog "$prog" \
        --machine "$machine" --nopatch "${args[@]}" --expect "$expect" >"$tmp/$name.out"; then
        cat "$tmp/$name.out" >&2
        trap - EXIT
        echo "loader-overhead: the $name run failed; no figure (its files are kept in $tmp)" >&2
        exit 1
    fi
}

# frames NAME: the RTCLOK stamp in the run's H:TIME, in frames.
frames() { echo $((16#$(tr -d '\233' <"$tmp/$1/h/TIME"))); }

# nominal NAME: the image's nominal play time in seconds; records NAME.
nominal() { awk '$2 == "data" { t += $4 / 1000 + $3 * 10 / $6 } END { printf "%.4f", t }' "$tmp/$1/chunks.txt"; }
records() { awk '$2 == "data" { n++ } END { print n }' "$tmp/$1/chunks.txt"; }

calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

status=0
for machine in xl 800; do
    echo "machine $machine (atari800 $(atari800 -v 2>/dev/null | head -n 1 | sed 's/^Atari 800 Emulator, Version //'), real cassette timing, PAL):"
    run probe-$machine bootprobe "$machine" "BOOT OK"
    run probelong-$machine bootprobe-long "$machine" "BOOT OK"

    fp=$(frames probe-$machine) fl=$(frames probelong-$machine)
    np=$(nominal probe-$machine) nl=$(nominal probelong-$machine)
    speed=$(awk "BEGIN { printf \"%.5f\", ($fl - $fp) / $FRAME_HZ / ($nl - $np) }")
    echo "  tape speed: $(records probelong-$machine) vs $(records probe-$machine) records:" \
        "$((fl - fp)) frames for $(calc "$nl - $np") s nominal -> x$speed" \
        "(plays $(calc "($speed - 1) * 100")% slow)"
    os=$(calc "$fp / $FRAME_HZ - $np * $speed")
    echo "  OS boot (probe, $(records probe-$machine) records): init at frame $fp = $(calc "$fp / $FRAME_HZ") s;" \
        "tape $np s nominal, $(calc "$np * $speed") s played; OS cost $os s"

    # The plain image, and on the XL one with every tape option (12 s
    # leaders, 350 ms gaps, 720 baud).
    variants=("")
    [ "$machine" != xl ] || variants+=("/s /g /f")
    for variant in "${variants[@]}"; do
        name=norun-$machine${variant:+-opts}
        # shellcheck disable=SC2086
        run "$name" norun "$machine" "NORUN OK" $variant
        fn=$(frames "$name") nn=$(nominal "$name")
        with=$(calc "$fn / $FRAME_HZ - $nn * $speed")
        echo "  loader + norun (${variant:-no options}; $(records "$name") records): first instruction at frame $fn =" \
            "$(calc "$fn / $FRAME_HZ") s; tape $nn s nominal, $(calc "$nn * $speed") s played; cost $with s"
        over=$(calc "$with - $os")
        verdict=$(awk "BEGIN { print ($over <= 1.0) ? \"within\" : \"OVER\" }")
        echo "  loader overhead: $over s ($verdict the 1 s target)"
        [ "$verdict" = within ] || status=1
    done
done
exit $status
