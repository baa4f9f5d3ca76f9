#!/bin/sh
# Builds everything and runs the whole test suite, installing the tools the
# tests drive (cc65, atari800, minimodem, sox, lame, groff, clang) and
# libsndfile's headers first when they are missing.  Both builds require
# libsndfile (-DTAPEFAB_SNDFILE=ON: the tests read FLAC and MP3 through it
# and hold our own WAV reader to it), so that they never quietly do
# without it.  Besides the plain build (build): the unit tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize, label
# unit: every GTest case), and each fuzz target for a short while
# (scripts/fuzz.sh, build-fuzz).  The whole suite on the plain build last,
# then the page: scripts/check-web.sh builds it and runs its browser tests.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -B build -S . -DCMAKE_BUILD_TYPE=Release -DTAPEFAB_SNDFILE=ON
cmake --build build -j2
cmake -B build-sanitize -S . -DSANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAPEFAB_SNDFILE=ON
cmake --build build-sanitize -j2
ctest --test-dir build-sanitize -L unit -j2 --output-on-failure
bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
ctest --test-dir build -j2 --output-on-failure
sh scripts/check-web.sh
