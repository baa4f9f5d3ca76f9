#!/bin/sh
# Installs what the test suite needs from Debian: cc65 (assembler and C
# compiler for the loader and the test programs), atari800 (from the contrib
# component), minimodem and sox (the audio round trip), lame (an MP3 of a
# tape, which tapescan reads), gzip (the yardstick
# of the compressed-stream ratio test), xz-utils (the benchmarks), groff
# (the manual pages' check), libsndfile1-dev (tapescan reads audio through
# it) and clang with its runtime libraries (libFuzzer and the sanitizers, for
# scripts/fuzz.sh); for the page (scripts/build-web.sh, scripts/check-web.sh):
# emscripten with node-acorn, node and npm, chromium, and the page tests'
# npm packages as web/package-lock.json pins them (npm ci).  Does nothing
# when every tool is already present.
set -e
cd "$(dirname "$0")/.."

# The page tests' packages, pinned by web/package-lock.json; after the
# Debian packages (npm among them).
npmpackages() {
    [ -f web/node_modules/puppeteer-core/package.json ] && return 0
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
}

need=""
command -v ca65 >/dev/null 2>&1 && command -v cl65 >/dev/null 2>&1 || need="$need cc65"
command -v atari800 >/dev/null 2>&1 || need="$need atari800"
command -v minimodem >/dev/null 2>&1 || need="$need minimodem"
command -v soxi >/dev/null 2>&1 || need="$need sox"
command -v lame >/dev/null 2>&1 || need="$need lame"
command -v gzip >/dev/null 2>&1 || need="$need gzip"
command -v xz >/dev/null 2>&1 || need="$need xz-utils"
command -v groff >/dev/null 2>&1 || need="$need groff-base"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v clang++ >/dev/null 2>&1 || need="$need clang"
# libFuzzer: its library comes with clang's runtime, only recommended by clang.
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1 || need="$need libclang-rt-dev"
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || \
    [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] || need="$need libgtest-dev"
pkg-config --exists sndfile 2>/dev/null || need="$need libsndfile1-dev pkg-config"
command -v emcc >/dev/null 2>&1 || need="$need emscripten"
# Debian's emcc runs its JavaScript passes with acorn from node-acorn.
[ -d /usr/share/nodejs/acorn ] || need="$need node-acorn"
command -v node >/dev/null 2>&1 || need="$need nodejs"
command -v npm >/dev/null 2>&1 || need="$need npm"
command -v chromium >/dev/null 2>&1 || need="$need chromium"
if [ -z "$need" ]; then
    npmpackages
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing:$need (run this script as root to install them)" >&2
    exit 1
fi

# atari800 lives in Debian's contrib component, which is not listed by default.
case "$need" in
*atari800*)
    if ! grep -rqs '^Components:.*contrib' /etc/apt/sources.list.d/ /etc/apt/sources.list 2>/dev/null &&
       ! grep -qs '^deb .* contrib' /etc/apt/sources.list 2>/dev/null; then
        . /etc/os-release
        cat >/etc/apt/sources.list.d/tapefab-contrib.sources <<SRC
Types: deb
URIs: http://deb.debian.org/debian
Suites: ${VERSION_CODENAME} ${VERSION_CODENAME}-updates
Components: contrib
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
    fi
    ;;
esac

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $need >/dev/null
npmpackages
