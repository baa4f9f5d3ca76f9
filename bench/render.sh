#!/bin/sh
# Rendering speed and memory.  Renders the image of a 40 KiB program (about
# 14 minutes of audio, a 71 MB WAV file) and compares the time with cp of
# that WAV file in the same run (target: at most 4x cp), then reports the
# peak memory for programs of 4 KiB, 40 KiB and 160 KiB (target: the same
# few MiB for all three).
# Usage: bench/render.sh [build directory]   (default: build)
set -e
build=${1:-build}
tapefab=$build/tapefab
tapewav=$build/tapewav
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

best() {  # best of 7 wall-clock times of a command, in seconds
    b=""
    for _ in 1 2 3 4 5 6 7; do
        s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

image() {  # image KiB: the image of a program of that many random bytes
    head -c $(($1 * 1024)) /dev/urandom >"$tmp/prog.xex"
    "$tapefab" "$tmp/prog.xex" "$tmp/prog$1.cas" /b >/dev/null
}

image 40
"$tapewav" "$tmp/prog40.cas" "$tmp/out.wav"
echo "40 KiB program: $(soxi -d "$tmp/out.wav") of audio, $(wc -c <"$tmp/out.wav") bytes of WAV"
# Both read and write through the page cache; the copy gets a fresh name
# each time, as the rendered file does.
tcp=$(best cp "$tmp/out.wav" "$tmp/copy.wav")
ttw=$(best "$tapewav" "$tmp/prog40.cas" "$tmp/out.wav")
echo "cp ${tcp}s, tapewav ${ttw}s, ratio $(echo "scale=2; $ttw / $tcp" | bc)x (target <= 4x)"

for kib in 4 40 160; do
    [ -f "$tmp/prog$kib.cas" ] || image $kib
    rss=$(/usr/bin/time -f %M "$tapewav" "$tmp/prog$kib.cas" "$tmp/out.wav" 2>&1 >/dev/null)
    echo "${kib} KiB program ($(soxi -d "$tmp/out.wav") of audio): peak RSS ${rss} KiB"
    rm -f "$tmp/out.wav"
done
