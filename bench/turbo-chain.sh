#!/bin/bash
# turbo-chain.sh - turbo tapes through the whole chain, every test program
# at every set of the recorder model: tapefab /t, tapewav, the tape 4 %
# slow and speeding up (or 4 % fast and slowing down) with wow and flutter
# (wavwarp), a cheap recorder's band, white noise 20 dB under the tones
# and 8-bit audio (sox), tapescan --recorder=SET, atari800 with real
# cassette timing: the program must start and come out right.  The
# emulator tests run this for one program with one noise; here every
# program, and new noise every run (RUNS runs a program and set).
# With PLAY=clean, the audio as a phone or a computer plays it through a
# cable instead: no wow, flutter or change of speed, no band limit, noise
# 40 dB under the tones, 16 bits.  PROGS and SETS (default: the nominal
# set and every corner, by number) choose others.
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
declare -A expect=(
    [tiny]="TINY OK" [norun]="NORUN OK" [multiseg]="OK LOG 61S2 STAGE 3"
    [lowmem]="LOWMEM OK" [cprog-atari]="C CRC 0F69 PRIMES 669 SQUARES 333833500"
    [cprog-atarixl]="C CRC 0F69 PRIMES 669 SQUARES 333833500"
    [bigdata]="BIGMEM OK" [noise]="NOISE OK")

total=0 failed=0
for prog in "${progs[@]}"; do
    if [ "$prog" = hello ]; then
        what=(--expect-screen "HELLO FROM TAPEFAB")
    else
        what=(--expect "${expect[$prog]}")
    fi
    machine=xl
    [ "$prog" != cprog-atari ] || machine=800
    bad=""
    for set in ${SETS:-nominal $(seq 21)}; do
        case $set in
        nominal | *[13579]) warp="--speed=0.96 --drift=0.04 --wow=0.005:1 --wow=0.005:10" ;;
        *) warp="--speed=1.04 --drift=-0.04 --wow=0.005:1 --wow=0.005:10" ;;
        esac
        chain=(--warp "$warp" --via-audio "sinc 300-7000" --noise-db 20 --bits 8)
        [ "${PLAY:-}" != clean ] || chain=(--via-audio "vol 1" --noise-db 40)
        for run in $(seq "$runs"); do
            total=$((total + 1))
            if ! bash "$root/tests/emu/run-scenario.sh" \
                --tapefab "$build/tapefab" --tapewav "$build/tapewav" \
                --tapescan "$build/tapescan" --wavwarp "$build/wavwarp" \
                "${chain[@]}" --fresh-noise --scan-opts "--recorder=$set" \
                --work "$tmp/$prog.$set.$run" --prog "$prog" --machine "$machine" \
                --nopatch --opt /t "${what[@]}" >"$tmp/out" 2>&1; then
                failed=$((failed + 1))
                bad="$bad $set"
            fi
            [ -z "${KEEP:-}" ] || cp "$tmp/out" "$KEEP/$prog.$set.$run.out"
            rm -rf "$tmp/$prog.$set.$run"
        done
    done
    printf '%-14s %s\n' "$prog" "${bad:-every set loads}"
done
echo "turbo-chain: $total runs, $failed failed (target 0)"
