#!/bin/bash
# bench/scan-limits.sh [BUILDDIR]: where decoding starts to fail.  The
# hello example's boot tape (8 records, 59 s) is played by tapewav, degraded
# one way at a time in steps of growing severity (sox, and wavwarp for
# speed changes, wow and dropouts), and read by tapescan and by minimodem
# (--rx -M 5327 -S 3995 -8 600).  For each step: how many of the 8 records
# each gets back exactly (the record's bytes found in tapescan's image, in
# minimodem's output).  The last column of the summary is the
# worst step at which tapescan still reads every record.
set -eu
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$build/tapefab" "$here/examples/hello.xex" "$tmp/hello.cas" >/dev/null
"$build/tapewav" "$tmp/hello.cas" "$tmp/clean.wav"
# The records' bytes, one hex line each, to find in minimodem's output.
od -An -tx1 -v "$tmp/hello.cas" | tr -d ' \n' >"$tmp/cas.hex"
records() {
    sh "$here/tests/emu/cas-chunks.sh" "$tmp/hello.cas" | awk '$2 == "data" { print $1 + 8, $3 }'
}

# degrade KIND VALUE: the clean audio degraded into $tmp/bad.wav.
degrade() {
    local c="$tmp/clean.wav" o="$tmp/bad.wav"
    case "$1" in
    speed) "$build/wavwarp" "$c" "$o" --speed="$2" ;;
    drift) "$build/wavwarp" "$c" "$o" --speed="$(awk -v d="$2" 'BEGIN { print 1 - d / 2 }')" --drift="$2" ;;
    wow) "$build/wavwarp" "$c" "$o" --wow="$(awk -v d="$2" 'BEGIN { print d / 100 }')":1 ;;
    flutter) "$build/wavwarp" "$c" "$o" --wow="$(awk -v d="$2" 'BEGIN { print d / 100 }')":10 ;;
    noise)  # SNR in dB: the tones' RMS is 0.354, sox's white noise 0.577 at
            # vol 1; both mixed at half level, so that nothing clips
        sox "$c" -p synth whitenoise vol "$(awk -v s="$2" 'BEGIN { print 0.354 / 10 ^ (s / 20) / 0.577 }')" |
            sox -m -v 0.5 "$c" -v 0.5 - "$o" ;;
    hum)  # 50 Hz, dB over the tones; mixed at a level that does not clip
        sox "$c" -p synth sine 50 vol "$(awk -v s="$2" 'BEGIN { print 0.5 * 10 ^ (s / 20) / (1 + 10 ^ (s / 20)) }')" |
            sox -m -v "$(awk -v s="$2" 'BEGIN { print 1 / (1 + 10 ^ (s / 20)) }')" "$c" -v 1 - "$o" ;;
    band) sox "$c" "$o" sinc "$2" ;;
    clip) sox "$c" "$o" gain "$2" 2>/dev/null ;;
    quiet8) sox "$c" -b 8 "$o" gain "-$2" ;;
    rate22050) sox "$c" -b 8 "$o" rate 22050 gain "-$2" ;;
    dropout) "$build/wavwarp" "$c" "$o" --dropout=25.5:"$2" ;;
    esac
}

# count: records tapescan gets back / minimodem gets back, e.g. "8 8".
count() {
    local ours theirs
    # tapescan's image: the records it kept as data chunks.
    "$build/tapescan" "$tmp/bad.wav" "$tmp/out.cas" 2>/dev/null
    od -An -tx1 -v "$tmp/out.cas" | tr -d ' \n' >"$tmp/ours.hex"
    minimodem --rx -q -f "$tmp/bad.wav" -M 5327 -S 3995 -8 600 2>/dev/null |
        od -An -tx1 -v | tr -d ' \n' >"$tmp/mm.hex"
    ours=0 theirs=0
    while read -r at len; do
        want=$(cut -c$((at * 2 + 1))-$(((at + len) * 2)) "$tmp/cas.hex")
        grep -q "$want" "$tmp/ours.hex" && ours=$((ours + 1))
        grep -q "$want" "$tmp/mm.hex" && theirs=$((theirs + 1))
    done < <(records)
    echo "$ours $theirs"
}

printf '%-10s %-60s %s\n' degradation "step:tapescan/minimodem ..." "tapescan reads all 8 up to"
run() {  # run KIND UNIT STEP...
    local kind=$1 unit=$2 line="" best="-"
    shift 2
    for v in "$@"; do
        degrade "$kind" "$v"
        read -r ours theirs < <(count)
        line="$line $v:$ours/$theirs"
        [ "$ours" -eq 8 ] && best="$v$unit"
    done
    printf '%-10s %-60s %s\n' "$kind" "$line" "$best"
}
run speed "" 1.04 1.06 1.08 1.10 1.12 1.14 1.16
run speed "" 0.96 0.94 0.92 0.90 0.88 0.86 0.84
run drift "" 0.04 0.08 0.12 0.16 0.20 0.30
run wow % 2 4 6 8 10 15 20
run flutter % 0.5 1 2 3 4 6 8
run noise dB 15 6 3 0 -2 -4 -6
run hum dB 0 10 20 30 40
run band "" 300-7000 1000-6000 2000-6000 3000-6000 3500-5800 3800-5500 4500-8000
run clip dB 20 40 60
run quiet8 dB 20 30 36 42 48
run rate22050 dB 0 20 30 40
run dropout ms 1 2 5 10 20 50
