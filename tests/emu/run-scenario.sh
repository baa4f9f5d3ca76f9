#!/bin/bash
# run-scenario.sh - one emulator test: build a program, turn it into a tape
# image with tapefab, boot the image in atari800 and compare what the
# program wrote to H:RESULT with the expected text.
#
# Usage:
#   run-scenario.sh --tapefab PATH --work DIR --prog NAME --machine M
#                   [--nopatch] [--ntsc] [--opt /s]... [--esc-at S]
#                   [--corrupt-record K] [--truncate BYTES] [--no-ffff]
#                   [--stray N] [--past-check | --hand-laid]
#                   [--seconds N] [--also NAME TEXT] [--screen-has TEXT]
#                   [--stopped-screen TEXT]
#                   [--disk FILE]
#                   (--expect TEXT | --expect-nothing | --expect-screen TEXT |
#                    --expect-crash)
#   run-scenario.sh --work DIR --prog NAME --machine M --run --expect TEXT
#   run-scenario.sh --tapefab PATH --work DIR --test-tape --machine M
#                   --nopatch [...] --expect-screen TEXT...
#
#   --test-tape the image is the recorder test tape (tapefab --test-tape):
#               no program; the screen tells (--expect-screen, repeatable;
#               --screen-lacks TEXT, repeatable: the screen must not show
#               TEXT).
#   --stretch K RUN UNITS  lengthen run RUN of the K-th "fsk " chunk (0:
#               the first) by UNITS of 0.1 ms and shorten the run after it
#               as much: one change moved, nothing else.
#   --cut-at K  end the image before its K-th "fsk " chunk (0: the
#               first): a recorder that passes nothing from there on.
#   --pause K MS  MS more of tone before the K-th "fsk " chunk: the
#               playing paused there.
#
#   --prog      a program build-prog.sh knows; bootprobe* are written with
#               "/b" (a plain boot tape), every other one with the loader.
#   --machine, --nopatch, --ntsc, --esc-at: passed to atari.sh.
#   --opt       a tapefab option ("/s", "/g", "/f", "/b"); repeatable.
#   --corrupt-record K   flip bit 0 of data byte 20 of the K-th record of
#               the image's last tape file, the program's, leaving its
#               checksum: the load must fail and the program never run.
#               On a turbo tape ("/t"), the K-th record is the K-th turbo
#               block after the loader's own, and these options change the
#               bytes it carries (the same bytes, its CRC-16 last).
#   --cancel-record K    add 1 to one data byte of that record and take 1
#               from the next (from data byte 20 on, the first pair that
#               does not wrap), so that its checksum still holds: only a
#               check of the loader's own can tell.
#   --resum-record K     flip bit 0 of that record's data byte 20 and, on a
#               fast tape, make the record's CRC-16 (its last two data
#               bytes, high first) and checksum hold again: only the
#               segment's own check value can tell.
#   --segment-at START END   on a fast tape, rewrite the first segment's
#               addresses in the stream (the first four stream bytes of the
#               program's first block, after its number and the tape's
#               identity; hex, e.g. 0600 FFFF) and make that block's CRC-16
#               and checksum hold again: a damaged stream that only the
#               loader's own checks can refuse.
#   --blocks OP K  lay the program's blocks out again as cas-blocks.pl OP
#               K does (after the options above): "rewind K" (block K
#               damaged, then blocks K-1 and K again, as after a short
#               rewind), "foreign K" (block K of another tape before it).
#   --tail S    after the run's length is reckoned: S seconds of copies of
#               the last block at the end of the tape, so that a loader
#               waiting for a block that never came keeps reading (and, a
#               turbo loader, lets the screen be dumped) to the end.
#   --stopped-screen TEXT  with --blocks rewind K: while the tape is
#               stopped (the middle of the 2 s of tone before the blocks
#               come again), the loader must take a key (its interrupts
#               on) and the screen then show TEXT, the motor on.  The
#               tape starts 125 frames into the run (2.5 s PAL: the boot's
#               key press and the OS's start-up).
#   --resuming  with --expect-nothing: the load must wait for the block
#               again, the motor on and the message on the screen, instead
#               of stopping the tape.
#   --first-stage-damage on a turbo tape, flip bit 0 of data byte 20 of the
#               first stage's last record (the one the OS boot reads after
#               the boot records) and make its checksum hold again: only
#               the first stage's CRC-16 of it can tell.
#   --truncate BYTES     cut the program's file to its first BYTES bytes
#               before converting it (a file that ends inside a segment).
#   --no-ffff   zero the file's leading $FF $FF (not a binary-load file).
#   --use-file PATH  convert PATH instead of the program as built (a
#               copy made from it, e.g. with a time stamp added).
#   --stray N   append N zero bytes to the file (padding after the last
#               segment, which the loader ignores).
#   --past-check  tapefab refuses this file (it must: status 255, no
#               image); the image is laid by hand as another tool might
#               make it, tapefab's loader file then a /b tape of the file,
#               so that the loader's own refusal at the machine is tested.
#   --hand-laid   the image laid by hand so, whether tapefab takes the file
#               or not: the loader at $0700 whatever the file loads into.
#   --seconds   emulated seconds to run; default: the image's play time
#               (gaps and 10 bits a byte at its declared rate, plus 2%),
#               plus 20 s, plus --esc-at.
#   --expect    the exact text of H:RESULT, ATEOL ($9B) shown as a newline
#               and the final one left out.
#   --expect-nothing     pass only if no H:RESULT was written and, when
#               the screen dump is from the end of the run, the motor is
#               off and the screen is not blank (the loader's message).
#   --expect-screen TEXT pass if the screen at the end of the run shows
#               TEXT (for a program that reports on the screen, not to H:).
#   --expect-crash       pass only if the emulated CPU crashed (atari.sh saw
#               the emulation stop) and no H:RESULT was written: a load
#               whose init routine overwrote the loader.
#   --screen-has TEXT    with --expect-nothing: the screen at the end must
#               show TEXT (the loader's error message).
#   --disk FILE a disk image that build-prog.sh made in the work directory,
#               put in D1: for the tape run.
#   --also      H:NAME must hold exactly TEXT as well (e.g. a file an init
#               routine writes before the corrupted record); repeatable.
#   --via-audio EFFECTS  play the image with --tapewav, pass the audio
#               through sox with EFFECTS (words, e.g. "speed 1.03 sinc
#               300-7000"), read it back with --tapescan, and boot the image
#               tapescan made: the whole chain a real cassette goes through.
#   --scan-opts WORDS  options for tapescan in that chain, e.g.
#               "--recorder=q8-8-d1.5-rc0.3-th0.35": read the audio through
#               that set of the recorder model, as a real machine would.
#   --warp WORDS  in that chain, before sox: options for --wavwarp (the
#               tape's speed, drift, wow and flutter, e.g. "--speed=0.96
#               --drift=0.08 --wow=0.005:1 --wow=0.005:10").
#   --noise-db N  in that chain, after sox: white noise N dB under the
#               tape's tones (tapewav's amplitude); the same noise every
#               run, or with --fresh-noise new noise every run.
#   --bits N    in that chain, last: the audio kept to N bits (its dither
#               the same every run, or new with --fresh-noise).
#               The chain checks the audio against the image first
#               (tapescan --check, a turbo tape's blocks as well), then
#               boots the image tapescan made of it.
#   --unchecked in that chain, no check first: the load in the emulator is
#               the only proof (bench/rectest.sh, which weighs the test
#               tape's verdicts, and its blocks meant to fail, against what
#               the machine loads).
#   --run       no tape: start the program with atari800's own loader, to
#               check the program itself (ends after 4 s of wall time).
#
# Everything (program, listing, image, screen, emulator log, H: files) is
# left in --work DIR for inspection.  Exits 0 on a pass, 1 on a fail.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
tapefab="" work="" prog="" machine="" expect="" expectnothing="" run="" expectcrash=""
seconds="" escat="" corrupt="" cancel="" resum="" segat="" stagedamage="" truncate="" noffff="" screenhas="" disk=()
stray="" pastcheck="" handlaid="" usefile="" viaaudio="" tapewav="" tapescan="" scanopts=""
warp="" wavwarp="" noisedb="" freshnoise="" bits="" blocks=() tail="" resuming=""
expectscreen=() screenlacks=() stretch="" cutat="" pause="" testtape="" unchecked="" stoppedscreen="" stoppedat=()
atariopts=() opts=() also=()
while [ $# -gt 0 ]; do
    case "$1" in
    --tapefab) tapefab=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --prog) prog=$2; shift 2 ;;
    --machine) machine=$2; shift 2 ;;
    --nopatch | --ntsc | --pal) atariopts+=("$1"); shift ;;
    --opt) opts+=("$2"); shift 2 ;;
    --esc-at) escat=$2; atariopts+=(--esc-at "$2"); shift 2 ;;
    --corrupt-record) corrupt=$2; shift 2 ;;
    --cancel-record) cancel=$2; corrupt=$2; shift 2 ;;
    --resum-record) resum=$2; corrupt=$2; shift 2 ;;
    --segment-at) segat="$2 $3"; resum=1; corrupt=1; shift 3 ;;
    --first-stage-damage) stagedamage=1; shift ;;
    --blocks) blocks=("$2" "$3"); shift 3 ;;
    --tail) tail=$2; shift 2 ;;
    --resuming) resuming=1; shift ;;
    --truncate) truncate=$2; shift 2 ;;
    --no-ffff) noffff=1; shift ;;
    --stray) stray=$2; shift 2 ;;
    --use-file) usefile=$2; shift 2 ;;
    --past-check) pastcheck=1; handlaid=1; shift ;;
    --hand-laid) handlaid=1; shift ;;
    --screen-has) screenhas=$2; shift 2 ;;
    --stopped-screen) stoppedscreen=$2; shift 2 ;;
    --expect-screen) expectscreen+=("$2"); shift 2 ;;
    --test-tape) testtape=1; prog=rectest; shift ;;
    --unchecked) unchecked=1; shift ;;
    --screen-lacks) screenlacks+=("$2"); shift 2 ;;
    --stretch) stretch="$2 $3 $4"; shift 4 ;;
    --cut-at) cutat=$2; shift 2 ;;
    --pause) pause="$2 $3"; shift 3 ;;
    --seconds) seconds=$2; shift 2 ;;
    --expect) expect=$2; shift 2 ;;
    --expect-nothing) expectnothing=1; shift ;;
    --expect-crash) expectcrash=1; shift ;;
    --also) also+=("$2" "$3"); shift 3 ;;
    --disk) disk=(--disk "$work/$2"); shift 2 ;;
    --run) run=1; shift ;;
    --via-audio) viaaudio=$2; shift 2 ;;
    --tapewav) tapewav=$2; shift 2 ;;
    --tapescan) tapescan=$2; shift 2 ;;
    --scan-opts) scanopts=$2; shift 2 ;;
    --warp) warp=$2; shift 2 ;;
    --wavwarp) wavwarp=$2; shift 2 ;;
    --noise-db) noisedb=$2; shift 2 ;;
    --fresh-noise) freshnoise=1; shift ;;
    --bits) bits=$2; shift 2 ;;
    *) echo "run-scenario.sh: unknown argument: $1" >&2; exit 2 ;;
    esac
done
[ -n "$work" ] && [ -n "$prog" ] && [ -n "$machine" ] ||
    { echo "run-scenario.sh: --work, --prog and --machine are required" >&2; exit 2; }
[ -n "$expect" ] || [ -n "$expectnothing" ] || [ ${#expectscreen[@]} -gt 0 ] || [ -n "$expectcrash" ] ||
    { echo "run-scenario.sh: --expect, --expect-nothing, --expect-screen or --expect-crash is required" >&2; exit 2; }

# describe: the machine set-up in words, for the verdict line.
describe() {
    local d="SIO patch" tv="PAL" a
    for a in "${atariopts[@]}"; do
        case "$a" in --nopatch) d="real cassette timing" ;; --ntsc) tv="NTSC" ;; esac
    done
    d="$d, $tv"
    [ -z "$escat" ] || d="$d, ESC at ${escat} s"
    [ -z "$corrupt" ] || d="$d, record $corrupt corrupted"
    [ -z "$truncate" ] || d="$d, file cut to $truncate bytes"
    [ -z "$noffff" ] || d="$d, no \$FFFF"
    [ -z "$stray" ] || d="$d, $stray stray bytes"
    echo "$d"
}

rm -rf "$work"
mkdir -p "$work/h"
[ -n "$testtape" ] || "$here/build-prog.sh" "$prog" "$work"
case "$prog" in bootprobe*) bin="$work/$prog.bin" ;; *) bin="$work/$prog.xex" ;; esac
if [ -n "$usefile" ]; then
    cp "$usefile" "$bin"
fi
if [ -n "$truncate" ]; then
    head -c "$truncate" "$bin" >"$bin.cut" && mv "$bin.cut" "$bin"
fi
if [ -n "$noffff" ]; then
    printf '\000\000' | dd of="$bin" bs=1 seek=0 conv=notrunc status=none
fi
if [ -n "$stray" ]; then
    head -c "$stray" /dev/zero >>"$bin"
fi

if [ -n "$run" ]; then
    emulator=0
    "$here/atari.sh" --machine "$machine" "${atariopts[@]}" --run "$bin" \
        --hdir "$work/h" --wall 4 --log "$work/emulator.log" 2>"$work/atari.err" || emulator=$?
    what="$prog run by atari800's own loader on $machine"
else
    [ -x "$tapefab" ] || { echo "run-scenario.sh: no tapefab at '$tapefab'" >&2; exit 1; }
    image="$work/$prog.cas"
    case "$prog" in bootprobe*) opts+=(/b) ;; esac
    if [ -n "$handlaid" ]; then
        if [ -n "$pastcheck" ]; then
            status=0
            "$tapefab" "$bin" "$image" "${opts[@]}" >"$work/tapefab.out" || status=$?
            if [ "$status" -ne 255 ] || [ -e "$image" ]; then
                echo "FAIL: tapefab did not refuse $bin (status $status)"; exit 1
            fi
        fi
        # The 45-byte header and the loader's tape file (840 bytes) from an
        # image of a one-byte program, then the refused file's records.
        printf '\377\377\000\006\000\006\352' >"$work/one.xex"
        "$tapefab" "$work/one.xex" "$work/one.cas" "${opts[@]}" >/dev/null
        "$tapefab" "$bin" "$work/plain.cas" /b "${opts[@]}" >/dev/null
        { head -c 885 "$work/one.cas"; tail -c +46 "$work/plain.cas"; } >"$image"
    elif [ -n "$testtape" ]; then
        "$tapefab" --test-tape "$image" >"$work/tapefab.out" ||
            { cat "$work/tapefab.out" >&2; exit 1; }
    else
        "$tapefab" "$bin" "$image" "${opts[@]}" >"$work/tapefab.out" ||
            { cat "$work/tapefab.out" >&2; exit 1; }
    fi

    # The image's chunks, one line each: offset, type, length, aux, control
    # byte (data chunks), and the baud rate in force.
    sh "$here/cas-chunks.sh" "$image" >"$work/chunks.txt"
    # fskchunk K: the offset of the K-th "fsk " chunk (0: the first).
    fskchunk() {
        local at
        at=$(awk -v k="$1" '$2 == "fsk" { if (n++ == k) print $1 }' "$work/chunks.txt")
        [ -n "$at" ] || { echo "run-scenario.sh: the image has no fsk chunk $1" >&2; exit 1; }
        echo "$at"
    }

    if [ -n "$stretch" ]; then
        read -r k run units <<<"$stretch"
        off=$(fskchunk "$k")
        perl -e '
            my ($file, $chunk, $run, $units) = @ARGV;
            open my $f, "+<:raw", $file or die;
            seek $f, $chunk + 8 + 2 * $run, 0; read $f, my $two, 4;
            my ($a, $b) = unpack "vv", $two;
            die "run-scenario.sh: the run after $run is too short\n" if $b <= $units;
            seek $f, $chunk + 8 + 2 * $run, 0; print $f pack "vv", $a + $units, $b - $units;
        ' "$image" "$off" "$run" "$units"
        echo "moved the change after run $run of fsk chunk $k by $units units" >"$work/corruption.txt"
    fi

    if [ -n "$cutat" ]; then
        off=$(fskchunk "$cutat")
        head -c "$off" "$image" >"$image.cut" && mv "$image.cut" "$image"
        sh "$here/cas-chunks.sh" "$image" >"$work/chunks.txt"
        echo "cut the image before fsk chunk $cutat" >>"$work/corruption.txt"
    fi

    if [ -n "$pause" ]; then
        read -r k ms <<<"$pause"
        off=$(fskchunk "$k")
        perl -e '
            my ($file, $chunk, $ms) = @ARGV;
            open my $f, "+<:raw", $file or die;
            seek $f, $chunk + 6, 0; read $f, my $two, 2;
            my $gap = unpack("v", $two) + $ms;
            die "run-scenario.sh: a gap of $gap ms does not fit a chunk\n" if $gap > 65535;
            seek $f, $chunk + 6, 0; print $f pack "v", $gap;
        ' "$image" "$off" "$ms"
        sh "$here/cas-chunks.sh" "$image" >"$work/chunks.txt"
        echo "$ms ms more of tone before fsk chunk $k" >>"$work/corruption.txt"
    fi

    if [ -n "$stagedamage" ]; then
        # The last data chunk before the first "fsk " chunk.
        off=$(awk '$2 == "fsk" { print last; exit } $2 == "data" { last = $1 }' "$work/chunks.txt")
        [ -n "$off" ] ||
            { echo "run-scenario.sh: the image has no turbo first stage" >&2; exit 1; }
        perl -I"$here" -MTapeBlocks -e '
            my ($file, $chunk) = @ARGV;
            open my $f, "+<:raw", $file or die;
            seek $f, $chunk, 0; read $f, my $head, 8;
            my $n = unpack "v", substr($head, 4, 2);
            read $f, my $rec, $n;
            my @b = unpack "C*", $rec;
            $b[23] ^= 1;
            $b[$n - 1] = recordsum(@b[0 .. $n - 2]);
            seek $f, $chunk + 8, 0; print $f pack "C*", @b;
        ' "$image" "$off"
        echo "damaged the first stage's last record at chunk offset $off" >"$work/corruption.txt"
    fi

    if [ -n "$corrupt" ] && grep -q ' fsk ' "$work/chunks.txt"; then
        # A turbo tape: its program's records are the turbo blocks after the
        # first (the loader's second part), one "fsk " chunk each.  Decode
        # the block's bytes from its signal lengths (TapeBlocks.pm), change
        # them as asked, and lay the block out again in its place, after
        # its own pilot and pause.
        off=$(awk -v k="$corrupt" '$2 == "fsk" { n++; if (n == k + 1) print $1 }' "$work/chunks.txt")
        [ -n "$off" ] ||
            { echo "run-scenario.sh: the image has no turbo block $corrupt" >&2; exit 1; }
        mode=flip
        [ -z "$cancel" ] || mode=cancel
        [ -z "$resum" ] || mode=resum
        perl -I"$here" -MTapeBlocks -e '
            my ($file, $chunk, $mode, $segat) = @ARGV;
            open my $f, "<:raw", $file or die; local $/; my $all = <$f>; close $f;
            my $n = unpack "v", substr($all, $chunk + 4, 2);
            my ($u, $head, @b) = turbodecode(unpack "v*", substr($all, $chunk + 8, $n));
            if ($mode eq "flip") {
                $b[20] ^= 1;
            } elsif ($mode eq "cancel") {
                my $j = 20;
                $j++ until $b[$j] < 255 && $b[$j + 1] > 0;
                $b[$j]++; $b[$j + 1]--;
            } else {
                if ($segat) {
                    my ($s, $e) = map { hex } split / /, $segat;
                    @b[4 .. 7] = ($s & 255, $s >> 8, $e & 255, $e >> 8);
                } else {
                    $b[20] ^= 1;
                }
                @b = withcrc(@b);
            }
            my $body = turboencode($u, $head, @b);
            substr($all, $chunk + 4, 2) = pack "v", length $body;
            substr($all, $chunk + 8, $n) = $body;
            open $f, ">:raw", $file or die; print $f $all; close $f;
        ' "$image" "$off" "$mode" "$segat"
        echo "changed turbo block $corrupt ($mode${segat:+, first segment $segat}) at chunk offset $off" >"$work/corruption.txt"
    elif [ -n "$corrupt" ]; then
        # The last tape file is the program's: the records after the last
        # end-of-file record (a fast tape's program file has none), or else
        # those after the one before it.
        off=$(awk -v k="$corrupt" '
            $2 == "data" { rec[n++] = $1; if ($5 == 254) eof[e++] = n - 1 }
            END {
                if (eof[e - 1] < n - 1) { first = eof[e - 1] + 1; last = n }
                else { first = (e >= 2) ? eof[e - 2] + 1 : 0; last = eof[e - 1] }
                if (first + k - 1 >= last) exit 1
                print rec[first + k - 1] + 8 + 3 + 20
            }' "$work/chunks.txt") ||
            { echo "run-scenario.sh: the image has no record $corrupt in its last file" >&2; exit 1; }
        poke() {  # poke OFFSET VALUE
            # shellcheck disable=SC2059
            printf "\\$(printf %03o "$2")" | dd of="$image" bs=1 seek="$1" conv=notrunc status=none
        }
        if [ -n "$resum" ]; then
            # The chunk's header starts 8 + 3 + 20 bytes before the byte.
            perl -I"$here" -MTapeBlocks -e '
                my ($file, $at, $segat) = @ARGV;
                open my $f, "+<:raw", $file or die;
                my $chunk = $at - 31;
                seek $f, $chunk, 0; read $f, my $head, 8;
                my $n = unpack "v", substr($head, 4, 2);
                seek $f, $chunk + 8, 0; read $f, my $rec, $n;
                my @b = unpack "C*", $rec;
                if ($segat) {
                    my ($s, $e) = map { hex } split / /, $segat;
                    @b[7 .. 10] = ($s & 255, $s >> 8, $e & 255, $e >> 8);
                } else {
                    $b[23] ^= 1;
                }
                @b[3 .. $n - 2] = withcrc(@b[3 .. $n - 2]);  # in the data bytes
                $b[$n - 1] = recordsum(@b[0 .. $n - 2]);
                seek $f, $chunk + 8, 0; print $f pack "C*", @b;
            ' "$image" "$off" "$segat"
            if [ -n "$segat" ]; then
                echo "rewrote the first segment's addresses to $segat behind the record's CRC and checksum" >"$work/corruption.txt"
            else
                echo "changed record $corrupt of the program's file behind its CRC and checksum: byte at offset $off" >"$work/corruption.txt"
            fi
        elif [ -n "$cancel" ]; then
            # +1 and -1 leave the sum, and so the checksum, as it was.
            while :; do
                a=$(od -An -tu1 -j "$off" -N1 "$image" | tr -d ' ')
                b=$(od -An -tu1 -j $((off + 1)) -N1 "$image" | tr -d ' ')
                [ "$a" -lt 255 ] && [ "$b" -gt 0 ] && break
                off=$((off + 1))
            done
            poke "$off" $((a + 1))
            poke $((off + 1)) $((b - 1))
            echo "changed record $corrupt of the program's file behind its checksum: bytes at offset $off, $a $b -> $((a + 1)) $((b - 1))" >"$work/corruption.txt"
        else
            old=$(od -An -tu1 -j "$off" -N1 "$image" | tr -d ' ')
            # Bit 0, not the whole byte: the record checksum is an 8-bit sum
            # with end-around carry, i.e. a sum modulo 255, to which $00 and
            # $FF are the same.  Inverting a $00 or $FF byte would leave it
            # valid (and load bad data); changing a byte by one never does.
            new=$((old ^ 1))
            poke "$off" "$new"
            echo "corrupted record $corrupt of the program's file: byte at offset $off, $old -> $new" >"$work/corruption.txt"
        fi
    fi

    if [ ${#blocks[@]} -gt 0 ]; then
        perl "$here/cas-blocks.pl" "$image" "${blocks[@]}" >>"$work/corruption.txt"
        sh "$here/cas-chunks.sh" "$image" >"$work/chunks.txt"
    fi

    if [ -n "$viaaudio" ]; then
        # shellcheck disable=SC2086
        : >"$work/check.txt"
        "$tapewav" "$image" "$work/tape.wav" ||
            { echo "FAIL: tapewav" >&2; exit 1; }
        if [ -n "$warp" ]; then
            # shellcheck disable=SC2086
            "$wavwarp" "$work/tape.wav" "$work/warped.wav" $warp &&
                mv "$work/warped.wav" "$work/tape.wav" ||
                { echo "FAIL: wavwarp $warp" >&2; exit 1; }
        fi
        # shellcheck disable=SC2086
        sox "$work/tape.wav" "$work/played.wav" $viaaudio ||
            { echo "FAIL: sox $viaaudio" >&2; exit 1; }
        if [ -n "$noisedb" ]; then
            # tapewav's tones peak at 0.5 (RMS 0.354); sox's white noise is
            # uniform over +-1 (RMS 0.577) before its volume.
            vol=$(awk -v db="$noisedb" 'BEGIN { printf "%.5f", 0.354 / 0.577 / 10 ^ (db / 20) }')
            len=$(soxi -D "$work/played.wav")
            repeat=-R
            [ -z "$freshnoise" ] || repeat=
            # shellcheck disable=SC2086
            sox $repeat -n -r "$(soxi -r "$work/played.wav")" -c 1 "$work/noise.wav" synth "$len" whitenoise vol "$vol" &&
                sox -m -v 1 "$work/played.wav" -v 1 "$work/noise.wav" "$work/noisy.wav" &&
                mv "$work/noisy.wav" "$work/played.wav" ||
                { echo "FAIL: adding noise" >&2; exit 1; }
        fi
        if [ -n "$bits" ]; then
            # The dither is noise too: the same every run unless fresh.
            repeat=-R
            [ -z "$freshnoise" ] || repeat=
            # shellcheck disable=SC2086
            sox $repeat "$work/played.wav" -b "$bits" "$work/few.wav" &&
                mv "$work/few.wav" "$work/played.wav" ||
                { echo "FAIL: sox -b $bits" >&2; exit 1; }
        fi
        if [ -z "$unchecked" ]; then
            # shellcheck disable=SC2086
            "$tapescan" --check $scanopts "$work/played.wav" "$image" >"$work/check.txt" ||
                { cat "$work/check.txt" >&2; echo "FAIL: the audio chain ($viaaudio) did not give the image back" >&2; exit 1; }
        fi
        # shellcheck disable=SC2086
        "$tapescan" $scanopts "$work/played.wav" "$work/scanned.cas" >"$work/scan.txt" 2>&1 ||
            { cat "$work/scan.txt" >&2; echo "FAIL: tapescan $scanopts could not read the audio chain ($viaaudio)" >&2; exit 1; }
        image="$work/scanned.cas"
        sh "$here/cas-chunks.sh" "$image" >"$work/chunks.txt"
    fi

    if [ -z "$seconds" ]; then
        play=$(awk '$2 == "data" { t += $4 / 1000 + $3 * 10 / $6 }
                    $2 == "fsk" { t += $4 / 1000 + $7 / 10000 }
                    END { printf "%d", t * 1.02 + 1 }' "$work/chunks.txt")
        escwait=${escat%.*}
        seconds=$((play + 20 + ${escwait:-0}))
    fi
    if [ -n "$tail" ]; then
        perl "$here/cas-blocks.pl" "$image" tail "$tail" >>"$work/corruption.txt"
        sh "$here/cas-chunks.sh" "$image" >"$work/chunks.txt"
    fi
    if [ -n "$stoppedscreen" ]; then
        [ "${blocks[0]:-}" = rewind ] ||
            { echo "run-scenario.sh: --stopped-screen needs --blocks rewind K" >&2; exit 2; }
        # The 2 s of tone are the gap of the first chunk played again
        # (cas-blocks.pl gives it aux 2000): 1 s into it.
        fps=50
        case " ${atariopts[*]} " in *" --ntsc "*) fps=60 ;; esac
        at=$(awk -v fps="$fps" '$2 == "fsk" && $4 == 2000 && !found { found = 1; printf "%.2f", 125 / fps + t + 1; exit }
                  $2 == "data" { t += $4 / 1000 + $3 * 10 / $6 }
                  $2 == "fsk" { t += $4 / 1000 + $7 / 10000 }' "$work/chunks.txt")
        [ -n "$at" ] || { echo "run-scenario.sh: --stopped-screen: no 2 s of tone in the image" >&2; exit 2; }
        stoppedat=(--screen-at "$at" "$work/stopped.txt")
    fi
    emulator=0
    dumps=()
    [ -z "$resuming" ] || dumps=(--dumps 20)
    "$here/atari.sh" --machine "$machine" "${atariopts[@]}" --tape "$image" \
        --hdir "$work/h" --seconds "$seconds" --log "$work/emulator.log" \
        --screen "$work/screen.txt" "${dumps[@]}" "${stoppedat[@]}" "${disk[@]}" 2>"$work/atari.err" || emulator=$?
    what="$prog on $machine, $(describe), tapefab ${opts[*]:-without options}${viaaudio:+, through audio ($viaaudio) and tapescan${scanopts:+ $scanopts}}, $seconds s emulated"
fi

result="$work/h/RESULT"
atari_fps() {
    case " ${atariopts[*]} " in *" --ntsc "*) echo 60 ;; *) echo 50 ;; esac
}
fail() {
    echo "FAIL: $what"
    echo "  $1"
    if [ -f "$result" ]; then
        echo "  H:RESULT: $(tr '\233' '\n' <"$result" | sed -n '1,5p' | paste -sd '|')"
    else
        echo "  H:RESULT: not written"
    fi
    [ ! -f "$work/corruption.txt" ] || echo "  $(cat "$work/corruption.txt")"
    if [ -f "$work/screen.txt" ]; then
        # Up to the last line with something on it.
        echo "  screen near the end of the run:"
        awk '{ l[NR] = $0; if (NR == 1 || $0 ~ /[^ |]/) last = NR }
             END { for (i = 1; i <= last; i++) print "    " l[i]
                   if (last == 1) print "    (blank)" }' "$work/screen.txt"
    fi
    echo "  (program, image, emulator log and screen are in $work)"
    exit 1
}

# A run that atari.sh had to kill fails whatever it wrote; one that could
# not start at all is an error of the set-up.
if [ -n "$expectcrash" ]; then
    [ "$emulator" -eq 3 ] && grep -q 'stopped emulating' "$work/atari.err" ||
        fail "expected the emulated CPU to crash"
    [ ! -e "$result" ] || fail "the program ran although the load should have crashed"
    echo "PASS: $what: the emulated CPU crashed, as expected"
    exit 0
fi
case "$emulator" in
0) ;;
3) fail "$(sed 's/^atari.sh: //' "$work/atari.err")" ;;
*) cat "$work/atari.err" >&2; exit 1 ;;
esac

# hasexactly FILE TEXT: FILE holds TEXT, lines ended by ATEOL.
hasexactly() {
    printf '%s\n' "$2" | tr '\n' '\233' >"$work/expected"
    cmp -s "$1" "$work/expected"
}

for ((i = 0; i < ${#also[@]}; i += 2)); do
    name=${also[i]} text=${also[i + 1]}
    hasexactly "$work/h/$name" "$text" ||
        fail "expected H:$name \"$text\", got \"$(tr '\233' '|' <"$work/h/$name" 2>/dev/null || echo "(not written)")\""
done

if [ -n "$stoppedscreen" ]; then
    grep -q '^RTCLOK .*, motor on ' "$work/stopped.txt" && grep -qF -- "$stoppedscreen" "$work/stopped.txt" ||
        fail "while the tape was stopped: expected the screen to show \"$stoppedscreen\", the motor on; got: $(grep -v '^| *$' "$work/stopped.txt" | head -4 | paste -sd ' ')"
    echo "while the tape was stopped: the screen showed \"$stoppedscreen\", the motor on"
fi

if [ -n "$expectnothing" ]; then
    [ ! -e "$result" ] || fail "the program ran although the load should have failed"
    # A failed load must also stop the tape and say so.  The screen dump
    # is taken at a key press 25 frames before the end; RTCLOK lags the
    # frame count by the OS's start-up (about 25 frames), so a dump taken
    # more than 150 frames before the end is an older one (the keyboard
    # interrupt was off at the end) and tells nothing about it.
    if [ -f "$work/screen.txt" ]; then
        if [ "$(atari_fps)" = 60 ]; then frames=$((seconds * 60)); else frames=$((seconds * 50)); fi
        clock=$(sed -n 's/^RTCLOK \([0-9]*\) .*/\1/p' "$work/screen.txt")
        # RTCLOK stands still while the turbo loader reads a block or waits
        # for one (its interrupts are off): at most the blocks' play time,
        # gaps included.
        still=$(awk -v fps="$(atari_fps)" '$2 == "fsk" { t += $4 / 1000 + $7 / 10000 } END { printf "%d", t * fps }' "$work/chunks.txt")
        if [ -n "$clock" ] && [ "$clock" -ge $((frames - 150 - still)) ]; then
            if [ -n "$resuming" ]; then
                grep -q 'motor on' "$work/screen.txt" ||
                    fail "the load should wait for the block again, but the tape motor is off"
            else
                grep -q 'motor off' "$work/screen.txt" ||
                    fail "the load failed, but the tape motor is still on"
            fi
            grep -q '^|.*[^ ]' "$work/screen.txt" ||
                fail "the load failed, but the screen shows no message"
            [ -z "$screenhas" ] || grep -qF -- "$screenhas" "$work/screen.txt" ||
                fail "the load failed, but the screen does not show \"$screenhas\""
        elif [ -n "$resuming" ]; then
            fail "no screen dump from the end of the run: motor and message not seen"
        else
            echo "note: no screen dump from the end of the run; motor and message not checked"
        fi
    fi
    echo "PASS: $what: no H:RESULT, as expected"
    exit 0
fi
if [ ${#expectscreen[@]} -gt 0 ]; then
    for text in "${expectscreen[@]}"; do
        [ -f "$work/screen.txt" ] && grep -qF -- "$text" "$work/screen.txt" ||
            fail "expected the screen to show \"$text\""
    done
    for text in "${screenlacks[@]}"; do
        ! grep -qF -- "$text" "$work/screen.txt" ||
            fail "expected the screen not to show \"$text\""
    done
    echo "PASS: $what: the screen shows \"$(printf '%s", "' "${expectscreen[@]}" | sed 's/", "$//')\""
    exit 0
fi
[ -f "$result" ] || fail "expected H:RESULT \"$expect\""
hasexactly "$result" "$expect" || fail "expected H:RESULT \"$expect\""
echo "PASS: $what: $expect"
