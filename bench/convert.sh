#!/bin/sh
# Conversion speed and memory.
#
# Speed: converts a 64 MiB file with /b (the record writer alone, whatever
# the bytes) and compares the time with cp of the same file in the same run
# (target: at most 3x cp).
#
# Memory: peak RSS of a default-mode run (no /b) on valid binary-load files
# of 1 MiB and 256 MiB, and of a /b run on the 256 MiB one (target: the same
# few MiB for all, flat whatever the input's size).
#
# Usage: bench/convert.sh [path/to/tapefab]
set -e
tool=${1:-build/tapefab}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

best() {  # best of 5 wall-clock times of a command, in seconds
    b=""
    for _ in 1 2 3 4 5; do
        s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
    done
    echo "$b"
}

# binload BYTES FILE: a valid binary-load file of exactly BYTES bytes (at
# least 7): FF FF, then segments loading 32768 random bytes at $2000-$9FFF
# (header: start, then inclusive end, both low byte first).  The last
# segment is shortened to fit; when that would leave fewer than 5 bytes (a
# header and one byte) for it, the one before gives up 5 of its bytes.
binload() {
    perl -e '
        my ($left) = @ARGV;
        open(my $random, "<:raw", "/dev/urandom") or die "urandom: $!";
        binmode STDOUT;
        print "\xFF\xFF";
        $left -= 2;
        while ($left > 0) {
            my $n = $left - 4;
            $n = 32768 if $n > 32768;
            my $after = $left - 4 - $n;
            $n -= 5 if $after > 0 && $after < 5;
            read($random, my $data, $n) == $n or die "urandom: short read";
            print pack("vv", 0x2000, 0x2000 + $n - 1), $data;
            $left -= 4 + $n;
        }' "$1" >"$2"
    [ "$(wc -c <"$2")" -eq "$1" ]
}

peak() {  # peak RSS in KiB of a conversion: peak IN [options]
    in=$1
    shift
    rss=$(/usr/bin/time -f %M "$tool" "$in" "$tmp/out.cas" "$@" 2>&1 >/dev/null)
    rm -f "$tmp/out.cas"
    echo "$rss"
}

head -c 67108864 /dev/urandom >"$tmp/in64"
cp "$tmp/in64" "$tmp/warm"  # both read from the page cache
tcp=$(best cp "$tmp/in64" "$tmp/copy")
ttf=$(best "$tool" "$tmp/in64" "$tmp/out.cas" /b)
echo "64 MiB, /b: cp ${tcp}s, tapefab ${ttf}s, ratio $(echo "scale=2; $ttf / $tcp" | bc)x (target <= 3x)"
rm -f "$tmp/in64" "$tmp/warm" "$tmp/copy" "$tmp/out.cas"

for mib in 1 256; do
    binload $((mib * 1048576)) "$tmp/in.xex"
    echo "${mib} MiB binary-load file: peak RSS $(peak "$tmp/in.xex") KiB"
done
echo "256 MiB, /b: peak RSS $(peak "$tmp/in.xex" /b) KiB"
