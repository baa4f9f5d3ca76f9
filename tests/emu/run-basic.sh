#!/bin/bash
# run-basic.sh - one emulator test of BASIC programs and data files on tape:
# the machine's own cassette readers (CLOAD, ENTER "C:", OPEN "C:") load
# what tapefab made, in atari800 with BASIC, driven through the keyboard.
#
# Usage:
#   run-basic.sh --tapefab PATH --work DIR --machine xlbasic|800basic
#                [--nopatch] [--from DIR] SCENARIO
#
#   author      type the test program into BASIC, SAVE "H:PROG" (the
#               tokenised program) and LIST "H:LIST" (its listing), then RUN
#               it: H:RESULT must be the host's figures.  No tape, and no
#               tokenised file or listing is ever made by hand: BASIC writes
#               both.  Leaves them in DIR/h for the scenarios below.
#   cload       CLOAD a `/b` tape of PROG, then RUN.
#   load        LOAD "C:" a `/b /n` tape of PROG, then RUN.
#   enter       ENTER "C:" a `/b /n` tape of LIST, then RUN.
#   enter-short ENTER "C:" a `/b` tape of LIST (250 ms gaps): after the
#               first record the handler stops the motor and, starting it
#               again, ignores 2 s of tape, which runs into the second
#               record; the screen must show ENTER's checksum error (143)
#               and RUN must write nothing.  (The emulator's BASIC, Altirra
#               BASIC, then goes on reading the tape -- more errors, then
#               timeouts -- and never takes the typed RUN: the error is the
#               proof, the missing H:RESULT the outcome a user sees.)
#   opendata    a generated 333-byte data file (two full records and a
#               partial one) on a `/b /n` tape, read by a typed program with
#               OPEN #1,4,0,"C:" and GET #1 until the end of file (TRAP);
#               it writes the count, the sum and the error that ended the
#               loop (136, end of file), compared with the host's figures.
#
#   --from      the author scenario's DIR (cload, load, enter, enter-short).
#   --machine, --nopatch: passed to atari.sh (PAL).
#
# Every run powers on without a console key (BASIC starts), types its
# commands from 8 s on (the XL OS with real cassette timing first tries
# the disk for some seconds; keys typed before BASIC's prompt are lost),
# answers the reader's beep with RETURN 2 s after the command, and types
# RUN (or lets the program run) the tape's play time (2% more: atari800's
# PAL tape runs slower) plus 10 s after that.
# Everything (tapes, screen, emulator log, H: files) stays in --work DIR.
# Exits 0 on a pass, 1 on a fail, 2 on a usage error.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
tapefab="" work="" machine="" from="" scenario="" atariopts=()
while [ $# -gt 0 ]; do
    case "$1" in
    --tapefab) tapefab=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --machine) machine=$2; shift 2 ;;
    --nopatch) atariopts+=("$1"); shift ;;
    --from) from=$2; shift 2 ;;
    -*) echo "run-basic.sh: unknown argument: $1" >&2; exit 2 ;;
    *) scenario=$1; shift ;;
    esac
done
[ -n "$work" ] && [ -n "$machine" ] && [ -n "$scenario" ] ||
    { echo "run-basic.sh: --work, --machine and a scenario are required" >&2; exit 2; }

# The test program.  The string and the loops give figures the host works
# out for itself; the comment lines make the listing and the tokenised
# program span more than two records; only the last line writes H:RESULT.
text="ATARI BASIC FROM A TAPEFAB CASSETTE IMAGE"
# shellcheck disable=SC2016 # BASIC's $ signs, not the shell's
program='10 REM TAPEFAB: A BASIC PROGRAM SAVED AND LISTED TO H:, LOADED BACK FROM TAPE
20 DIM A$(50):A$="'$text'"
30 S=0:FOR I=1 TO 100:S=S+I*I:NEXT I
40 T=0:FOR I=1 TO LEN(A$):T=T+ASC(A$(I,I)):NEXT I
50 REM THE LINES SPREAD OVER MORE THAN TWO RECORDS OF EITHER TAPE FILE,
60 REM AND THE RESULT IS WRITTEN BY THE LAST LINE ONLY.
70 P=1:FOR I=1 TO 10:P=P*2:NEXT I
90 OPEN #2,8,0,"H:RESULT":PRINT #2;"BASIC ";S;" ";T;" ";P:CLOSE #2'
squares=$(awk 'BEGIN { for (i = 1; i <= 100; i++) s += i * i; print s }')
letters=$(printf '%s' "$text" | od -An -tu1 -v | awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s }')
program_result="BASIC $squares $letters 1024"

# The data reader: every byte of the file counted and summed; the end of
# file (or any other error) goes to line 50, which records the error code.
reader='10 TRAP 50:N=0:S=0:OPEN #1,4,0,"C:"
20 GET #1,B:N=N+1:S=S+B:GOTO 20
50 E=PEEK(195):CLOSE #1
60 OPEN #2,8,0,"H:RESULT":PRINT #2;"DATA ";N;" ";S;" ";E:CLOSE #2'

rm -rf "$work"
mkdir -p "$work/h"

# maketape IN OUT [options]: the built tapefab, its output kept.
maketape() {
    local in=$1 out=$2
    shift 2
    [ -x "$tapefab" ] || { echo "run-basic.sh: no tapefab at '$tapefab'" >&2; exit 1; }
    [ -f "$in" ] || { echo "run-basic.sh: no $in (run the author scenario first)" >&2; exit 1; }
    "$tapefab" "$in" "$out" "$@" >"$work/tapefab.out" || { cat "$work/tapefab.out" >&2; exit 1; }
}

# playtime CAS: seconds the image plays (gaps, 10 bits a byte at its
# declared rate), to a tenth.
playtime() {
    sh "$here/cas-chunks.sh" "$1" |
        awk '$2 == "data" { t += $4 / 1000 + $3 * 10 / $6 } END { printf "%.1f", t }'
}

# tapewait: whole seconds to wait for the tape to play: its play time, 2%
# more for atari800's slower PAL tape, and 10 s to spare for the reader.
tapewait() {
    awk -v t="$play" 'BEGIN { printf "%d", t * 1.02 + 11 }'
}

# emulate TAPE TYPING...: atari.sh with the tape and --type-at pairs.
tape="" play=0
emulate() {
    local media=()
    [ -z "$tape" ] || media=(--tape "$tape")
    emulator=0
    "$here/atari.sh" --machine "$machine" "${atariopts[@]}" --no-boot "${media[@]}" \
        --hdir "$work/h" --log "$work/emulator.log" --screen "$work/screen.txt" \
        "$@" 2>"$work/atari.err" || emulator=$?
    case "$emulator" in
    0) ;;
    3) fail "$(sed 's/^atari.sh: //' "$work/atari.err")" ;;
    *) cat "$work/atari.err" >&2; exit 1 ;;
    esac
    # The emulated time, from RTCLOK in the screen dump near the end.
    ! grep -q '^RTCLOK' "$work/screen.txt" ||
        what="$what, $(awk 'NR == 1 { printf "%.0f", $2 / 49.86 }' "$work/screen.txt") s emulated"
}

# readtape COMMAND: type COMMAND, answer the beep, and type RUN once the
# tape has played.
readtape() {
    emulate --type-at 8 "$1" --type-at +2 "" --type-at +"$(tapewait)" RUN --seconds +8
}

what="$scenario on $machine"
fail() {
    echo "FAIL: $what"
    echo "  $1"
    if [ -f "$work/h/RESULT" ]; then
        echo "  H:RESULT: $(tr '\233' '|' <"$work/h/RESULT")"
    else
        echo "  H:RESULT: not written"
    fi
    if [ -f "$work/screen.txt" ]; then
        echo "  screen near the end of the run:"
        awk '{ l[NR] = $0; if (NR == 1 || $0 ~ /[^ |]/) last = NR }
             END { for (i = 1; i <= last; i++) print "    " l[i] }' "$work/screen.txt"
    fi
    echo "  (tapes, screen, emulator log and H: files are in $work)"
    exit 1
}

# expect TEXT: H:RESULT holds exactly TEXT, ended by ATEOL ($9B).
expect() {
    printf '%s\233' "$1" >"$work/expected"
    [ -f "$work/h/RESULT" ] || fail "expected H:RESULT \"$1\""
    cmp -s "$work/h/RESULT" "$work/expected" || fail "expected H:RESULT \"$1\""
    echo "PASS: $what: $1"
}

case " ${atariopts[*]} " in
*" --nopatch "*) what="$what, real cassette timing" ;;
*) what="$what, SIO patch" ;;
esac

case "$scenario" in
author)
    emulate --type-at 8 "$program
SAVE \"H:PROG\"
LIST \"H:LIST\"
RUN" --seconds +5
    [ -s "$work/h/PROG" ] && [ -s "$work/h/LIST" ] || fail "BASIC did not write H:PROG and H:LIST"
    what="$what: PROG $(stat -c %s "$work/h/PROG") bytes, LIST $(stat -c %s "$work/h/LIST") bytes"
    expect "$program_result"
    ;;
cload | load | enter | enter-short)
    [ -n "$from" ] || { echo "run-basic.sh: $scenario needs --from" >&2; exit 2; }
    case "$scenario" in
    cload) file=PROG opts=(/b) command=CLOAD ;;
    load) file=PROG opts=(/b /n) command='LOAD "C:"' ;;
    enter) file=LIST opts=(/b /n) command='ENTER "C:"' ;;
    enter-short) file=LIST opts=(/b) command='ENTER "C:"' ;;
    esac
    tape=$work/$file.cas
    maketape "$from/h/$file" "$tape" "${opts[@]}"
    play=$(playtime "$tape")
    what="$what, $command of $file, tapefab ${opts[*]}, the tape plays ${play} s"
    readtape "$command"
    if [ "$scenario" = enter-short ]; then
        [ ! -e "$work/h/RESULT" ] || fail "RUN wrote H:RESULT: ENTER loaded the program from 250 ms gaps"
        grep -q 'Error- *143' "$work/screen.txt" ||
            fail "expected ENTER's checksum error (143) on the screen"
        echo "PASS: $what: no H:RESULT, ENTER stopped with error 143"
    else
        expect "$program_result"
    fi
    ;;
opendata)
    perl -e 'print pack "C*", map { ($_ * 97 + 13) & 255 } 0 .. 332' >"$work/data.bin"
    sum=$(od -An -tu1 -v "$work/data.bin" | awk '{ for (i = 1; i <= NF; i++) { s += $i; n++ } } END { print n, s }')
    maketape "$work/data.bin" "$work/data.cas" /b /n
    tape=$work/data.cas
    play=$(playtime "$tape")
    what="$what, OPEN of a 333-byte file, tapefab /b /n, the tape plays ${play} s"
    emulate --type-at 8 "$reader
RUN" --type-at +2 "" --seconds +"$(tapewait)"
    expect "DATA $sum 136"
    ;;
*) echo "run-basic.sh: unknown scenario: $scenario" >&2; exit 2 ;;
esac
