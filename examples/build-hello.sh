#!/bin/sh
# Rebuilds examples/hello.xex from examples/hello.s (needs cc65).
set -e
cd "$(dirname "$0")"
out=${1:-hello.xex}
tmp=$(mktemp -d)
ca65 -t atari -o "$tmp/hello.o" hello.s
ld65 -C atari-asm-xex.cfg -o "$out" "$tmp/hello.o"
rm -rf "$tmp"
