#!/bin/sh
# build-prog.sh - builds one of the emulator tests' Atari programs from its
# source in tests/emu/progs/ with the cc65 tools.
#
# Usage: build-prog.sh NAME OUTDIR
#
#   bootprobe      OUTDIR/bootprobe.bin, a cassette boot file (boot.cfg),
#                  whole 128-byte records, for `tapefab ... /b`
#   bootprobe-long OUTDIR/bootprobe-long.bin, the same 96 records longer
#   multiseg       OUTDIR/multiseg.xex  } binary-load files laid out by
#   bigmem         OUTDIR/bigmem.xex    } hand (xex.cfg), with listings
#   norun          OUTDIR/norun.xex     } and maps beside them
#   bigdata        OUTDIR/bigdata.xex, bigmem's fill over $1000-$9BFF only
#   bigtight       OUTDIR/bigtight.xex, the same from $0C00: 1280 bytes
#                  left for a loader
#   noise          OUTDIR/noise.xex, 16 KiB that do not compress
#   noisezp        OUTDIR/noisezp.xex, the same after a first segment over
#                  SIO's page zero, $30-$3F, which it checks
#   norun-exact    OUTDIR/norun-exact.xex, norun as whole 128-byte records
#   tiny           OUTDIR/tiny.xex, a file shorter than one record
#   clock          OUTDIR/clock.xex, an init routine that stamps RTCLOK
#                  into its own segment (the compatibility benchmark's
#                  check, run-compat.sh)
#   tinyzp         OUTDIR/tinyzp.xex, tiny started from a first segment in
#                  page zero, without a run address
#   shadow         OUTDIR/shadow.xex, a first segment over the serial and
#                  display shadows, $022C-$0233, started there
#   vectors        OUTDIR/vectors.xex, RUNAD and INITAD written a byte at
#                  a time
#   zerofirst      OUTDIR/zerofirst.xex, the same after two chunks at $0000
#   reloc          OUTDIR/reloc.xex, an init that moves code to MEMLO
#   reloctop       OUTDIR/reloctop.xex, one that takes memory below MEMTOP
#   relockeep      OUTDIR/relockeep.xex, reloc's init raising MEMLO to $2000
#   romseg         OUTDIR/romseg.xex, segments under the OS ROM and no
#                  run address
#   cprog-atari    OUTDIR/cprog-atari.xex, cprog.c built with cl65 -t atari
#   cprog-atarixl  OUTDIR/cprog-atarixl.xex, the same with -t atarixl
#   lowmem, overlap  OUTDIR/NAME.xex: the OS cassette buffer loaded, and
#                  (overlap) a segment over $0900-$090F (lowmem.s)
#   at0500, at0800, at0800full, lowinit, memlo  OUTDIR/NAME.xex: files over $0700-$097F
#                  and init routines that use a loader's memory (placed.s)
#   lzreal         OUTDIR/lzreal.xex, lzreal.c built with cl65 -t atari
#                  (data for the decoder test, never run)
#   lzdecode       OUTDIR/lzdecode.xex, the stream decoder's test: its
#                  inputs made here and packed by the lzpack named in the
#                  environment variable LZPACK (the build's, for tests)
#   lzfar          OUTDIR/lzfar.xex, the same program on a 33 KB output
#                  with matches more than 32 KB back (LZPACK too)
#
# Fails (status 1, with a message) when a tool is missing: the tests that
# call this must fail then, not pass quietly.
set -eu

[ $# -eq 2 ] || { echo "usage: build-prog.sh NAME OUTDIR" >&2; exit 2; }
name=$1
out=$2
progs=$(cd "$(dirname "$0")/progs" && pwd)
mkdir -p "$out"

need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 ||
            { echo "build-prog.sh: $tool is not installed (scripts/install-deps.sh installs cc65)" >&2; exit 1; }
    done
}

# fill.bin: fill(a) at offset a for every address, the data fill.inc
# includes; the formula and key must stay those of fill.inc and verify.inc.
# (perl is part of every Debian system.)
makefill() {
    need perl
    perl -e 'print pack "C*", map { ((($_ & 255) + 3 * ($_ >> 8)) & 255) ^ 0xA5 } 0 .. 65535' \
        >"$out/fill.bin"
}

# pattern.bin: placed.s's pattern at offset a for every address.
makepattern() {
    need perl
    perl -e 'print pack "C*", map { ($_ & 255) ^ ($_ >> 8) ^ 0x3C } 0 .. 65535' \
        >"$out/pattern.bin"
}

# asm SOURCE CONFIG OUTPUT [ca65 options]: assemble for the Atari and link
# raw; listing and map beside the output.
asm() {
    need ca65 ld65
    src=$1 cfg=$2 bin=$3
    shift 3
    base=${bin%.*}
    ca65 -t atari -I "$progs" --bin-include-dir "$out" -l "$out/$base.lst" \
        "$@" -o "$out/$base.o" "$progs/$src.s"
    ld65 -C "$progs/$cfg" -m "$out/$base.map" -o "$out/$bin" "$out/$base.o"
}

# noise.bin: NOISE_LEN bytes of noise.s's generator, which the program
# checks: a 16-bit Galois LFSR (taps $B400) from $ACE1, eight steps and its
# low byte per data byte.
makenoise() {
    need perl
    perl -e '$l = 0xACE1; for (1 .. 16384) { for (1 .. 8) { $l = ($l >> 1) ^ (($l & 1) ? 0xB400 : 0) } print chr($l & 255) }' \
        >"$out/noise.bin"
}

case "$name" in
bootprobe) asm bootprobe boot.cfg bootprobe.bin ;;
bootprobe-long) asm bootprobe boot.cfg bootprobe-long.bin -D PAD_RECORDS=96 ;;
multiseg | bigmem | norun) makefill; asm "$name" xex.cfg "$name.xex" ;;
bigdata) makefill; asm bigmem xex.cfg bigdata.xex -D FIRST=\$1000 -D CUT3=\$9000 -D LIMIT=\$9C00 ;;
bigtight) makefill; asm bigmem xex.cfg bigtight.xex -D FIRST=\$0C00 -D CUT3=\$9000 -D LIMIT=\$9C00 ;;
noise) makenoise; asm noise xex.cfg noise.xex ;;
noisezp) makenoise; asm noise xex.cfg noisezp.xex -D ZP_SIO ;;
norun-exact) makefill; asm norun xex.cfg norun-exact.xex -D EXACT_RECORDS ;;
tiny) asm tiny xex.cfg tiny.xex ;;
clock) asm clock xex.cfg clock.xex ;;
tinyzp) asm tiny xex.cfg tinyzp.xex -D ZP_FIRST ;;
lowmem) asm lowmem xex.cfg lowmem.xex ;;
shadow) asm shadow xex.cfg shadow.xex ;;
vectors) asm vectors xex.cfg vectors.xex ;;
zerofirst) asm vectors xex.cfg zerofirst.xex -D ZERO_FIRST ;;
reloc) makefill; asm reloc xex.cfg reloc.xex ;;
reloctop) makefill; asm reloc xex.cfg reloctop.xex -D HIGH ;;
relockeep) makefill; asm reloc xex.cfg relockeep.xex -D KEEP ;;
romseg) makefill; asm romseg xex.cfg romseg.xex ;;
hello) need ca65 ld65; sh "$progs/../../../examples/build-hello.sh" "$out/hello.xex" ;;
overlap) asm lowmem xex.cfg overlap.xex -D OVERLAP ;;
at0500) makepattern; asm placed xex.cfg at0500.xex -D AT0500 ;;
at0800) makepattern; asm placed xex.cfg at0800.xex -D AT0800 ;;
at0800full) makepattern; asm placed xex.cfg at0800full.xex -D AT0800 -D FULL ;;
lowinit) makepattern; asm placed xex.cfg lowinit.xex -D LOWINIT ;;
memlo) makepattern; asm placed xex.cfg memlo.xex -D RELOC ;;
reset)
    # The program, and a 720-sector single-density disk image (ATR: a
    # 16-byte header, then the sectors) whose boot sectors are coldboot.s.
    asm reset xex.cfg reset.xex
    asm coldboot disk.cfg coldboot.bin
    {
        # $0296 magic, 720 * 128 / 16 = $1680 paragraphs, 128-byte sectors
        printf '\226\002\200\026\200\000\000\000\000\000\000\000\000\000\000\000'
        cat "$out/coldboot.bin"
        head -c $((718 * 128)) /dev/zero
    } >"$out/coldboot.atr"
    ;;
cprog-atari | cprog-atarixl)
    need cl65
    # cl65 leaves its object file beside the source: compile a copy, so
    # that the two targets, built at once, do not share one.
    mkdir -p "$out/$name.src"
    cp "$progs/cprog.c" "$out/$name.src/cprog.c"
    cl65 -t "${name#cprog-}" -O -m "$out/$name.map" -o "$out/$name.xex" "$out/$name.src/cprog.c"
    ;;
lzreal)
    need cl65
    mkdir -p "$out/lzreal.src"
    cp "$progs/lzreal.c" "$out/lzreal.src/lzreal.c"
    cl65 -t atari -O -m "$out/lzreal.map" -o "$out/lzreal.xex" "$out/lzreal.src/lzreal.c"
    ;;
lzdecode)
    need perl
    [ -n "${LZPACK:-}" ] && [ -x "$LZPACK" ] ||
        { echo "build-prog.sh: lzdecode needs LZPACK, the path of the built lzpack" >&2; exit 1; }
    # RANDOM: 2048 bytes of a linear congruential generator; RUNS: runs
    # of 1, 2, 255, 256, 257, 513 and 4000 bytes between short patterns;
    # MIX: text, a run and noise, small enough to be included as it is.
    perl -e '$x = 1; for (1 .. 2048) { $x = ($x * 1103515245 + 12345) % 2147483648;
             print chr(($x >> 16) & 255) }' >"$out/lzrandom.bin"
    perl -e 'for ([1,1],[2,2],[3,255],[4,256],[5,257],[0,4000],[6,1],[7,3],[0x55,513]) {
             print chr($$_[0]) x $$_[1]; print "AB" x 40 } print chr(255) x 1000' \
        >"$out/lzruns.bin"
    perl -e '$x = 7; print "LOAD \"C:\" " x 5; print chr(0) x 60;
             for (1 .. 40) { $x = ($x * 69069 + 1) % 4294967296; print chr($x >> 24) }
             print "PRINT \"HELLO\"; GOTO 10 " x 4' >"$out/lzmix.bin"
    # REAL: the code segment of lzreal.c, the largest of its segments.
    "$0" lzreal "$out"
    mkdir -p "$out/lzreal.seg"
    "$LZPACK" --split "$out/lzreal.xex" "$out/lzreal.seg"
    cp "$(ls -S "$out"/lzreal.seg/*.bin | head -n 1)" "$out/lzreal.bin"
    for f in random runs mix real; do
        "$LZPACK" "$out/lz$f.bin" "$out/lz$f.lz"
    done
    size() { wc -c <"$out/lz$1.bin" | tr -d ' '; }
    asm lzdecode xex.cfg lzdecode.xex -I "$progs/../../../loader" \
        -D RANDOM_LEN="$(size random)" -D RUNS_LEN="$(size runs)" \
        -D REAL_LEN="$(size real)" -D MIX_LEN="$(size mix)"
    ;;
lzfar)
    need perl
    [ -n "${LZPACK:-}" ] && [ -x "$LZPACK" ] ||
        { echo "build-prog.sh: lzfar needs LZPACK, the path of the built lzpack" >&2; exit 1; }
    # 200 noise bytes R, 32700 zeros, R again (32900 back), 60 zeros, the
    # first half of R (33160 back).
    perl -e '$x = 3; $r = ""; for (1 .. 200) { $x = ($x * 69069 + 1) % 4294967296;
             $r .= chr($x >> 24) } print $r, chr(0) x 32700, $r, chr(0) x 60, substr($r, 0, 100)' \
        >"$out/lzfar.bin"
    "$LZPACK" "$out/lzfar.bin" "$out/lzfar.lz"
    asm lzdecode xex.cfg lzfar.xex -I "$progs/../../../loader" -D FAR \
        -D FAR_LEN="$(wc -c <"$out/lzfar.bin" | tr -d ' ')"
    ;;
*) echo "build-prog.sh: unknown program: $name" >&2; exit 2 ;;
esac
