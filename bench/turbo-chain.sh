#!/bin/bash
# turbo-chain.sh - turbo tapes through the whole chain, every test program
# at every set of the recorder model: tapefab /t, tapewav, the tape 4 %
# slow and speeding up (or 4 % fast and slowing down) with wow and flutter
# (wavwarp), a cheap recorder's band, white noise 20 dB under the tones
# and 8-bit audio (sox), tapescan --recorder=SET, atari800 with real
# cassette timing: the program must start and come out right (the load
# is the only proof: no tapescan --check first).  The
# emulator tests run this for one program with one noise; here every
# program, and new noise every run (RUNS runs a program and set).
# With PLAY=clean, the audio as a phone or a computer plays it through a
# cable instead: no wow, flutter or change of speed, no band limit, noise
# 40 dB under the tones, 16 bits.  SPEED=slow or SPEED=fast plays every
# set that way (by default the nominal set and the odd corners slow, the
# even ones fast).  PROGS and SETS (default: the nominal
# set and every corner, by number; SETS="nominal 3") choose others.  With MARGINS=FILE, a
# line a run goes there: program, set, run, 1 if it loaded, and the
# weakest run's margin in the image tapescan made (as the loader reads
# the blocks: a share of half a bit, in per cent).
# OPT=/t=BITS makes the tapes at that rate.
# Target: every run loads.
#
# Usage: bench/turbo-chain.sh [RUNS] [path/to/build]
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${1:-1}
build=$(realpath "${2:-build}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

read -ra progs <<<"${PROGS:-hello tiny norun multiseg lowmem cprog-atari cprog-atarixl bigdata noise}"
. "$root/tests/emu/expect.sh"

# The weakest run of the image tapescan made, over its turbo blocks, read
# as the loader reads them (doc/turbo-tape.md: the bit time and each
# level's bias from the pilot's runs 8 to 71, every run then whole bits):
# 1 - 2 x its distance from a whole number of bits, in per cent.
weakest() {
    perl -I"$root/tests/emu" -MTapeBlocks -e '
        open my $f, "<:raw", $ARGV[0] or exit; local $/; my $all = <$f>;
        my $weak = 100;
        for my $chunk (caschunks($all)) {
            my @l = $chunk->[0] eq "fsk " ? unpack("v*", $chunk->[1]) : ();
            next if @l < 80;
            my @sum = (0, 0);
            $sum[$_ % 2] += $l[$_] for 8 .. 71;
            my $t = ($sum[0] + $sum[1]) / 64;
            for my $k (8 .. $#l - 1) {
                my $x = ($l[$k] - ($sum[$k % 2] / 32 - $t)) / $t;
                my $w = $x < 1.5 ? 1 : int($x + 0.5);
                my $m = 100 * (1 - 2 * abs($x - $w));
                $weak = $m if $m < $weak;
            }
        }
        printf "%.0f\n", $weak < 0 ? 0 : $weak;
    ' "$1"
}

total=0 failed=0
for prog in "${progs[@]}"; do
    expectation "$prog"
    machine=xl
    [ "$prog" != cprog-atari ] || machine=800
    bad=""
    for set in ${SETS:-nominal $(seq 21)}; do
        speed=${SPEED:-}
        if [ -z "$speed" ]; then
            case $set in
            nominal | *[13579]) speed=slow ;;
            *) speed=fast ;;
            esac
        fi
        case $speed in
        slow) warp="--speed=0.96 --drift=0.04 --wow=0.005:1 --wow=0.005:10" ;;
        *) warp="--speed=1.04 --drift=-0.04 --wow=0.005:1 --wow=0.005:10" ;;
        esac
        chain=(--warp "$warp" --via-audio "sinc 300-7000" --noise-db 20 --bits 8)
        [ "${PLAY:-}" != clean ] || chain=(--via-audio "vol 1" --noise-db 40)
        for run in $(seq "$runs"); do
            total=$((total + 1))
            if ! bash "$root/tests/emu/run-scenario.sh" \
                --tapefab "$build/tapefab" --tapewav "$build/tapewav" \
                --tapescan "$build/tapescan" --wavwarp "$build/wavwarp" \
                "${chain[@]}" --fresh-noise --unchecked --scan-opts "--recorder=$set" \
                --work "$tmp/$prog.$set.$run" --prog "$prog" --machine "$machine" \
                --nopatch --opt "${OPT:-/t}" "${what[@]}" >"$tmp/out" 2>&1; then
                failed=$((failed + 1))
                bad="$bad $set"
            fi
            [ -z "${MARGINS:-}" ] ||
                echo "$prog $set $run $(grep -c '^PASS' "$tmp/out") $(weakest "$tmp/$prog.$set.$run/scanned.cas")" >>"$MARGINS"
            [ -z "${KEEP:-}" ] || cp "$tmp/out" "$KEEP/$prog.$set.$run.out"
            rm -rf "$tmp/$prog.$set.$run"
        done
    done
    printf '%-14s %s\n' "$prog" "${bad:-every set loads}"
done
echo "turbo-chain ${OPT:-/t} ${PLAY:-tape}: $total runs, $failed failed (target 0)"
