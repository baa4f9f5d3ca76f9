#!/bin/sh
# The page beside the native tools: the time to convert a 40 KB program
# with /z (target: at most twice the native time), the page's load time
# from disk until the core is ready (target: under a second), the page's
# total size, and the memory the browser holds while a 30-minute tape
# plays (target: at most 250 MB over the page's own before the file was
# chosen; the sum of the proportional set sizes of Chromium's processes,
# from /proc).
#
# The tape: a default tape of 90 KB of pseudo-random bytes of our own, in
# three segments (30 minutes at 600 baud).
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

node -e '
const out = [0xff, 0xff];
let x = 1;
for (let s = 0; s < 3; ++s) {
  out.push(0x00, 0x20, 0xff, 0x97);
  for (let i = 0x2000; i <= 0x97ff; ++i) {
    x = (x * 1103515245 + 12345) >>> 0;
    out.push(x >>> 24);
  }
}
out.push(0xe0, 0x02, 0xe1, 0x02, 0x00, 0x20);
require("fs").writeFileSync(process.argv[1], Buffer.from(out));
' "$tmp/long.xex"
"$build/tapefab" "$tmp/long.xex" "$tmp/long.cas" >/dev/null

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
TAPEFAB_WEB="$web" node bench/web.js --memory "$tmp/long.cas" $progs
