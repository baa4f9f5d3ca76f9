#!/bin/sh
# Builds everything and runs the whole test suite, installing the tools the
# tests drive (cc65, atari800, minimodem, sox, groff) and libsndfile's headers
# first when they are missing.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -B build -S . -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2
ctest --test-dir build -j2 --output-on-failure
