#!/bin/bash
# run-compat.sh - the compatibility benchmark (bench/compat.sh) on programs
# of our own, so that a fault in the benchmark shows: hello, multiseg (init
# routines, a $FF $FF between segments) and norun (no run address) must
# start identically from both kinds of tape, and clock, whose init routine
# stamps RTCLOK into its own segment at $2000-$2002, must differ there and
# nowhere else (a tape starts it later).
#
# Usage: run-compat.sh BUILD WORK
#   BUILD  the build directory (tapefab, xexprobe)
#   WORK   a directory for everything made (emptied first)
# Exit status 0 when every line is as it must be, else 1 with the output.
set -eu
[ $# -eq 2 ] || { echo "usage: run-compat.sh BUILD WORK" >&2; exit 2; }
build=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/progs"
for prog in hello multiseg norun clock; do
    bash "$here/build-prog.sh" "$prog" "$work/build"
    cp "$work/build/$prog.xex" "$work/progs/"
done
bash "$here/../../bench/compat.sh" "$work/progs" --build "$build" \
    --keep "$work/keep" >"$work/out.txt" 2>"$work/err.txt"

same='default: identical \([0-9]* bytes\); /z: identical \([0-9]* bytes\)'
# shellcheck disable=SC2016 # the $ are the regular expression's
stamp='differs at [12] of 17 bytes:( \$200[12] \$[0-9A-F]{2}/\$[0-9A-F]{2})+'
expect=(
    "^clock\.xex  default: $stamp; /z: $stamp$"
    "^hello\.xex  $same$"
    "^multiseg\.xex  $same$"
    "^norun\.xex  $same$"
    "^4 files: 4 started by atari800's loader, 0 not, 0 not probed; default: 3 identical, 1 differ, 0 never started, 0 refused; /z: 3 identical, 1 differ, 0 never started, 0 refused$"
)
fail=0
n=0
while IFS= read -r line; do
    if [ $n -ge ${#expect[@]} ] || ! [[ $line =~ ${expect[n]} ]]; then
        echo "run-compat.sh: line $((n + 1)) is not as expected: $line" >&2
        fail=1
    fi
    n=$((n + 1))
done <"$work/out.txt"
[ $n -eq ${#expect[@]} ] || { echo "run-compat.sh: $n lines, not ${#expect[@]}" >&2; fail=1; }
if [ $fail -ne 0 ]; then
    cat "$work/out.txt" "$work/err.txt" >&2
    exit 1
fi
echo "run-compat.sh: as expected"
