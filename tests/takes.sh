#!/bin/sh
# takes.sh - recordings shaped like real ones, made from our programs'
# tapes, and the verdict `tapescan --check` must give each: the one table
# that tapescan's test (tests/unit/tapescan_test.cpp, CheckJudgesRealTakes)
# and the page's (web/test/takes.test.js) both run.
#
# Usage: takes.sh BUILDDIR OUTDIR
#
# Makes in OUTDIR the tapes (hello.xex's default and /z tapes, multiseg's
# /t tape and its /t=1429 and /t=2000 tapes, bootprobe's /b tape: d.cas,
# z.cas, t.cas, t1429.cas, t2000.cas, b.cas), their clean
# audio from tapewav, every take, and takes.tsv, a line a take:
#
#   TAKE <tab> IMAGE <tab> STATUS <tab> WHERE <tab> WHAT
#
# STATUS is what `tapescan --check TAKE IMAGE` must exit with: 0 (PASS) for
# an intact take, 2 (FAIL) for a damaged one, whose report must then name
# WHERE as the first place the recording does not match its image.  Where a take is damaged is
# found from the clean take's own check (the start of a record or a turbo
# block), so the table follows the tapes' layout.  Needs the built tapefab,
# tapewav, tapescan and wavwarp, cc65 (tests/emu/build-prog.sh), sox and
# lame.
set -eu
[ $# -eq 2 ] || { echo "Usage: takes.sh BUILDDIR OUTDIR" >&2; exit 1; }
build=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"

sh "$here/emu/build-prog.sh" multiseg . >/dev/null
sh "$here/emu/build-prog.sh" bootprobe . >/dev/null
"$build/tapefab" "$here/../examples/hello.xex" d.cas >/dev/null
"$build/tapefab" "$here/../examples/hello.xex" z.cas /z >/dev/null
"$build/tapefab" multiseg.xex t.cas /t >/dev/null
"$build/tapefab" multiseg.xex t1429.cas /t=1429 >/dev/null
"$build/tapefab" multiseg.xex t2000.cas /t=2000 >/dev/null
"$build/tapefab" bootprobe.bin b.cas /b >/dev/null
for k in d z t t1429 t2000 b; do "$build/tapewav" $k.cas $k.wav; done

# at KIND N TAPE: where the clean take's record N of file 1 (KIND record)
# or turbo block N (KIND block) starts, in seconds.
at() {
    "$build/tapescan" --check "$3.wav" | awk -v kind="$1" -v n="$2" '
        kind == "record" && $1 == "file" { file = $2 }
        kind == "record" && file == 1 && $1 == "record" && $2 == n ||
        kind == "block" && $1 == "block" && $2 == n {
            split($3, t, ":"); print t[1] * 60 + t[2]; exit }'
}
# The tones' RMS is 0.354, sox's white noise's 0.577 at vol 1.
hiss() { awk -v db="$1" 'BEGIN { print 0.354 / 10 ^ (db / 20) / 0.577 }'; }
# mix IN OUT EFFECT...: IN with the signal sox synthesises over its length.
mix() {
    i=$1 o=$2
    shift 2
    sox "$i" -p synth "$@" | sox -m "$i" - "$o"
}
# around IN OUT: 1 s before and 2 s after the tape, hiss 40 dB down, mains
# hum 10 dB down and a DC offset over all of it.
around() {
    sox "$1" pad.wav pad 1 2
    mix pad.wav hiss.wav whitenoise vol "$(hiss 40)"
    mix hiss.wav hum.wav sine 50 vol "$(awk 'BEGIN { print 0.5 * 0.316 }')"
    sox hum.wav "$2" dcshift 0.1
    rm -f pad.wav hiss.wav hum.wav
}

: >takes.tsv
# take TAKE IMAGE STATUS WHERE WHAT
take() { printf '%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" >>takes.tsv; }

# Intact: every one must pass.
sox d.wav d-silence.wav pad 0 0.1
take d-silence.wav d.cas 0 "" "default tape, 0.1 s of silence after its end"
sox d.wav d-silence10.wav pad 0 0.01
take d-silence10.wav d.cas 0 "" "default tape, 10 ms of silence after its end"
sox d.wav pad.wav pad 0 1
mix pad.wav d-hiss.wav whitenoise vol "$(hiss 60)"
rm -f pad.wav
take d-hiss.wav d.cas 0 "" "default tape, hiss 60 dB down, running on 1 s"
sox d.wav d-pause.wav pad 3@"$(awk -v t="$(at record 1 d)" 'BEGIN { print t + 25 }')"
take d-pause.wav d.cas 0 "" "default tape, 3 s of silence between its two tape files"
sox d.wav d-irg.wav pad 0.5@"$(awk -v t="$(at record 3 d)" 'BEGIN { print t - 0.12 }')"
take d-irg.wav d.cas 0 "" "default tape, the motor stopped for 0.5 s before record 3"
around z.wav z-around.wav
take z-around.wav z.cas 0 "" "/z tape, hiss, mains hum and a DC offset around it"
sox b.wav pad.wav pad 0 1
mix pad.wav b-hiss.wav whitenoise vol "$(hiss 60)"
rm -f pad.wav
take b-hiss.wav b.cas 0 "" "/b tape, hiss 60 dB down, running on 1 s"
sox t.wav t-silence.wav pad 0 2
take t-silence.wav t.cas 0 "" "/t tape, 2 s of silence after its end"
around t.wav t-around.wav
take t-around.wav t.cas 0 "" "/t tape, hiss, mains hum and a DC offset around it"
sox t.wav t-pause.wav pad 2@"$(awk -v t="$(at block 1 t)" 'BEGIN { print t - 0.5 }')"
take t-pause.wav t.cas 0 "" "/t tape, the motor stopped for 2 s before turbo block 1"
sox t.wav -b 8 t-quiet.wav vol -0.03 pad 0 1
take t-quiet.wav t.cas 0 "" "/t tape, 30 dB down, inverted, 8 bits, running on 1 s"
sox t.wav pad.wav pad 0 3
lame --quiet -b 128 pad.wav t-runon.mp3
rm -f pad.wav
take t-runon.mp3 t.cas 0 "" "/t tape as an MP3 (lame, 128 kbit/s), running on 3 s"
around t1429.wav t1429-around.wav
take t1429-around.wav t1429.cas 0 "" "/t=1429 tape, hiss, mains hum and a DC offset around it"
sox t2000.wav t2000-silence.wav pad 0 1
take t2000-silence.wav t2000.cas 0 "" "/t=2000 tape as tapewav plays it, 1 s of silence after its end"

# Damaged: every one must fail.
"$build/wavwarp" d.wav d-dropout.wav --dropout="$(awk -v t="$(at record 3 d)" 'BEGIN { print t + 1 }')":5
take d-dropout.wav d.cas 2 "record 3 of file 1" "default tape, a dropout of 5 ms inside record 3"
for ms in 6 30 100; do
    "$build/wavwarp" t.wav t-dropout$ms.wav --dropout="$(awk -v t="$(at block 1 t)" 'BEGIN { print t + 4 }')":$ms
    take t-dropout$ms.wav t.cas 2 "turbo block 1" "/t tape, a dropout of $ms ms inside turbo block 1"
done
"$build/wavwarp" t1429.wav t1429-dropout6.wav --dropout="$(awk -v t="$(at block 1 t1429)" 'BEGIN { print t + 3 }')":6
take t1429-dropout6.wav t1429.cas 2 "turbo block 1" "/t=1429 tape, a dropout of 6 ms inside turbo block 1"
"$build/wavwarp" t2000.wav t2000-dropout3.wav --dropout="$(awk -v t="$(at block 1 t2000)" 'BEGIN { print t + 3 }')":3
take t2000-dropout3.wav t2000.cas 2 "turbo block 1" "/t=2000 tape, a dropout of 3 ms (6 bits) inside turbo block 1"
sox t.wav t-cut.wav trim 0 "$(awk -v t="$(soxi -D t.wav)" 'BEGIN { print t - 0.15 }')"
take t-cut.wav t.cas 2 "turbo block 2" "/t tape, cut inside its last turbo block"
