#!/bin/sh
# lz-ratio.sh - the compressed streams (doc/lz-format.md) of the test
# programs against gzip -9.  Each segment is its own stream, referring to
# nothing outside it, as the loader needs; the fair yardstick is then gzip
# -9 of each segment's data alone (its 18-byte frame included: a header
# the loader would need too), and the test fails when, for any program,
# the sum of our streams is larger than the sum of those.  Segment headers
# are counted on neither side.  gzip -9 of the whole .xex, which may match
# across segments, is shown beside it (bench/lz-ratio.sh adds xz).
#
# Usage: lz-ratio.sh LZPACK WORKDIR
set -eu

[ $# -eq 2 ] || { echo "usage: lz-ratio.sh LZPACK WORKDIR" >&2; exit 2; }
lzpack=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v gzip >/dev/null || { echo "lz-ratio.sh: gzip is not installed" >&2; exit 1; }

# bytes FILE...: the sum of the files' sizes.
bytes() { cat "$@" | wc -c | tr -d ' '; }

rm -rf "$work"
status=0
printf '%-14s %5s %7s %7s %9s %9s\n' program segs data ours gzip-seg gzip-file
for prog in multiseg bigmem norun tiny lowmem cprog-atari cprog-atarixl hello; do
    dir=$work/$prog
    "$here/build-prog.sh" "$prog" "$dir" >/dev/null
    mkdir -p "$dir/seg"
    "$lzpack" --split "$dir/$prog.xex" "$dir/seg"
    segs=$(ls "$dir"/seg/*.bin | wc -l | tr -d ' ')
    gzseg=0
    for bin in "$dir"/seg/*.bin; do
        gzseg=$((gzseg + $(gzip -9n <"$bin" | wc -c)))
    done
    ours=$(bytes "$dir"/seg/*.lz)
    data=$(bytes "$dir"/seg/*.bin)
    gzfile=$(gzip -9n <"$dir/$prog.xex" | wc -c | tr -d ' ')
    verdict=""
    if [ "$ours" -gt "$gzseg" ]; then verdict="  LARGER than gzip -9 of its segments"; status=1; fi
    printf '%-14s %5s %7s %7s %9s %9s%s\n' "$prog" "$segs" "$data" "$ours" "$gzseg" "$gzfile" "$verdict"
done
exit $status
