#!/bin/sh
# The page beside the native tools: the time to convert a 40 KB program
# with /z (target: at most twice the native time), the page's load time
# from disk until the core is ready (target: under a second) and the
# page's total size.
#
# The programs: 42 KB of our own (tests/emu/progs' lzreal, noise and
# cprog-atari one after the other: compiled C, data that does not
# compress) and, where /work/shared/corpus holds it, a real 40 KB program
# of others, read from there.  Native: best of 5 runs of build/tapefab.  Page: Chromium
# headless, the page opened from disk; the first run and the best of 5.
#
# Usage: bench/web.sh [BUILD [WEBDIR]]   (defaults build, build-web;
# cmake --build BUILD and scripts/build-web.sh WEBDIR first)
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
web=${2:-build-web}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

best() {  # best of 5 wall-clock times of a command, in milliseconds
    b=""
    for _ in 1 2 3 4 5; do
        s=$(date +%s%N); "$@" >/dev/null; e=$(date +%s%N)
        t=$(( (e - s) / 1000 ))
        if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    echo "$b" | awk '{ printf "%.1f", $1 / 1000 }'
}

for p in lzreal noise cprog-atari; do
    sh tests/emu/build-prog.sh $p "$tmp" >/dev/null
    cat "$tmp/$p.xex" >>"$tmp/ours42k.xex"
done
progs="$tmp/ours42k.xex"
real=/work/shared/corpus/wudsn-atari800-demos__SillyPack2k23SE__ROBOMINI.xex
[ -f "$real" ] && cp "$real" "$tmp/real40k.xex" && progs="$progs $tmp/real40k.xex"

echo "page: $(du -cb "$web"/* | tail -1 | cut -f1) bytes in all ($(ls "$web" | tr '\n' ' '))"
for p in $progs; do
    native=$(best "$build/tapefab" "$p" "$tmp/out.cas" /z)
    # CPU time too: on a busy machine the wall clock mostly measures the
    # wait for a core.
    cpu=$(perl -e 'open my $out, ">&", \*STDOUT; open STDOUT, ">", "/dev/null";
                   for (1..10) { system(@ARGV) == 0 or die "failed\n" }
                   my @t = times; printf $out "%.1f", ($t[2] + $t[3]) * 100' \
          "$build/tapefab" "$p" "$tmp/out.cas" /z)
    echo "$(basename "$p") ($(wc -c <"$p") bytes) /z: native best ${native} ms" \
         "wall, ${cpu} ms CPU a run"
done
TAPEFAB_WEB="$web" node bench/web.js $progs
