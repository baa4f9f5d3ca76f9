#!/bin/bash
# Fast tapes against default tapes: emulated time from power-on to each test
# program's first instruction (atari800, real cassette timing, PAL, XL OS),
# made with tapefab, with tapefab /z and with tapefab /t (a turbo tape),
# and the ratios; each tape's play time (its chunks: gaps, 10 bits a byte
# of a data chunk, an fsk chunk's lengths); and each program's compressed
# stream against gzip -9 and xz -9 of its file.
# Targets: the programs' total load time with /z at most 0.6 of the
# default's; no program slower with /z (the one that does not compress
# included).
#
# The first instruction is stamped by a stub this script adds to a copy of
# each program: a segment at $0500 that writes RTCLOK to H:STAMP (three
# bytes, most significant first) and jumps to the program's run address,
# and a RUNAD segment naming it.  The program's own result must still come
# out right.  A program /z cannot place its loader for is reported and left
# out of the totals.
#
# Usage: bench/fast-load.sh [path/to/tapefab]
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
tool=$(realpath "${1:-build/tapefab}")
scenario=$root/tests/emu/run-scenario.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
FRAME_HZ=49.86  # atari800 PAL frames a second

command -v xz >/dev/null || { echo "fast-load: xz is missing (apt-get install xz-utils)" >&2; exit 1; }

# The programs, and what each shows when it has run right (expectation).
read -ra progs <<<"${PROGS:-hello tiny norun multiseg lowmem cprog-atari cprog-atarixl bigdata noise bigmem}"
. "$root/tests/emu/expect.sh"

cat >"$tmp/stamp.s" <<'STUB'
        .include "atari.inc"
        .org    $0500
stamp:  ldx     #2                      ; RTCLOK, most significant first
@copy:  lda     RTCLOK,x
        sta     clock,x
        dex
        bpl     @copy
        ldx     #$10
        lda     #OPEN
        jsr     cio
        lda     #PUTCHR
        jsr     cio
        lda     #CLOSE
        jsr     cio
        jmp     RUN
cio:    sta     ICCOM,x
        lda     #<name
        sta     ICBAL,x
        lda     #>name
        sta     ICBAH,x
        lda     #8
        sta     ICAX1,x
        lda     #0
        sta     ICAX2,x
        sta     ICBLH,x
        lda     ICCOM,x
        cmp     #PUTCHR
        bne     @go
        lda     #<clock
        sta     ICBAL,x
        lda     #>clock
        sta     ICBAH,x
        lda     #3
        sta     ICBLL,x
@go:    jmp     CIOV
name:   .byte   "H:STAMP", ATEOL
clock:  .res    3
STUB

# stamped PROG: the program with the stub in front of its run address.
stamped() {
    local prog=$1 dir=$tmp/build-$1 run
    "$root/tests/emu/build-prog.sh" "$prog" "$dir" >/dev/null
    cp "$dir/$prog.xex" "$tmp/$prog.orig.xex"
    run=$("$tool" "$dir/$prog.xex" "$tmp/probe.cas" /v | sed -n 's/^Run \$\([0-9A-F]*\).*/\1/p')
    ca65 -t atari -D RUN=\$"$run" -o "$tmp/stamp.o" "$tmp/stamp.s"
    ld65 -t none -o "$tmp/stamp.bin" "$tmp/stamp.o"
    local end=$((0x500 + $(wc -c <"$tmp/stamp.bin") - 1))
    {
        cat "$dir/$prog.xex"
        printf '\377\377\000\005'
        printf "\\$(printf %03o $((end & 255)))\\$(printf %03o $((end >> 8)))"
        cat "$tmp/stamp.bin"
        printf '\340\002\341\002\000\005'
    } >"$dir/$prog.xex.stamped"
}

# seconds PROG NAME [options]: one run; the stamp in seconds, or "-".
seconds() {
    local prog=$1 name=$2
    shift 2
    local args=() what
    for o in "$@"; do args+=(--opt "$o"); done
    expectation "$prog"
    if ! STAMPED=1 "$scenario" --tapefab "$tool" --work "$tmp/$name" --prog "$prog" \
        --machine xl --nopatch --use-file "$tmp/build-$prog/$prog.xex.stamped" \
        "${args[@]}" "${what[@]}" >"$tmp/$name.out" 2>&1; then
        if grep -q "No room for the fast loader" "$tmp/$name/tapefab.out" 2>/dev/null; then
            echo "-"; return
        fi
        cat "$tmp/$name.out" >&2
        trap - EXIT
        echo "fast-load: the $name run failed (its files are kept in $tmp)" >&2
        exit 1
    fi
    local f still
    f=$(od -An -tu1 "$tmp/$name/h/STAMP" | awk '{ print $1 * 65536 + $2 * 256 + $3 }')
    # RTCLOK stands still while the turbo loader reads a block (interrupts
    # off): add the blocks' signal, a lower bound (their gaps, partly
    # spent reading too, left out).
    still=$(sh "$root/tests/emu/cas-chunks.sh" "$tmp/$name/$prog.cas" |
        awk '$2 == "fsk" { t += $7 / 10000 } END { printf "%.2f", t }')
    awk "BEGIN { printf \"%.1f\", $f / $FRAME_HZ + $still }"
}

# play NAME: the play time of the image the run NAME made, in seconds.
play() {
    sh "$root/tests/emu/cas-chunks.sh" "$tmp/$1/$2.cas" |
        awk '$2 == "data" { t += $4 / 1000 + $3 * 10 / $6 }
             $2 == "fsk" { t += $4 / 1000 + $7 / 10000 }
             END { printf "%.0f", t }'
}

printf '%-14s %9s %9s %9s %6s %6s   %15s   %7s %7s %7s %7s\n' program default /z /t /z /t \
    "play def/z/t" file /z gzip-9 xz-9
tdef=0 tfast=0 tturbo=0 slower=0 pdef=0 pturbo=0
for prog in "${progs[@]}"; do
    stamped "$prog"
    seconds "$prog" "$prog-default" >"$tmp/seconds"
    d=$(cat "$tmp/seconds")
    seconds "$prog" "$prog-fast" /z >"$tmp/seconds"
    z=$(cat "$tmp/seconds")
    seconds "$prog" "$prog-turbo" /t >"$tmp/seconds"
    t=$(cat "$tmp/seconds")
    file=$(wc -c <"$tmp/$prog.orig.xex")
    gz=$(gzip -9 -c "$tmp/$prog.orig.xex" | wc -c)
    xzs=$(xz -9 -c "$tmp/$prog.orig.xex" | wc -c)
    if [ "$z" = - ] || [ "$t" = - ]; then
        printf '%-14s %9s %9s %9s %6s %6s   %15s   %7s %7s %7s %7s\n' "$prog" "$d" "${z/-/no room}" \
            "${t/-/no room}" - - - "$file" - "$gz" "$xzs"
        continue
    fi
    plays="$(play "$prog-default" "$prog")/$(play "$prog-fast" "$prog")/$(play "$prog-turbo" "$prog")"
    packed=$("$tool" "$tmp/$prog.orig.xex" "$tmp/size.cas" /z /v | sed -n 's/.*, \([0-9]*\) bytes in all.*/\1/p')
    ratio=$(awk "BEGIN { printf \"%.2f\", $z / $d }")
    tratio=$(awk "BEGIN { printf \"%.2f\", $t / $d }")
    printf '%-14s %8ss %8ss %8ss %6s %6s   %15s   %7s %7s %7s %7s\n' "$prog" "$d" "$z" "$t" "$ratio" \
        "$tratio" "$plays" "$file" "$packed" "$gz" "$xzs"
    tdef=$(awk "BEGIN { print $tdef + $d }")
    tfast=$(awk "BEGIN { print $tfast + $z }")
    tturbo=$(awk "BEGIN { print $tturbo + $t }")
    pdef=$((pdef + ${plays%%/*}))
    pturbo=$((pturbo + ${plays##*/}))
    awk "BEGIN { exit !($z > $d) }" && slower=$((slower + 1))
done
ratio=$(awk "BEGIN { printf \"%.2f\", $tfast / $tdef }")
echo "total: default ${tdef}s, /z ${tfast}s, ratio $ratio (target <= 0.60); programs slower with /z: $slower (target 0)"
echo "turbo: /t ${tturbo}s to the first instruction, ratio $(awk "BEGIN { printf \"%.2f\", $tturbo / $tdef }");" \
    "play time default ${pdef}s, /t ${pturbo}s, ratio $(awk "BEGIN { printf \"%.2f\", $pturbo / $pdef }")"
awk "BEGIN { exit !($ratio <= 0.60) }" && [ "$slower" -eq 0 ]
