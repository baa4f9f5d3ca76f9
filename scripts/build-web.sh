#!/bin/sh
# Builds the page: the core (lib/), tapescan's WAV reader
# (programs/wav_input) and web/tapefab_web.cpp compiled to
# WebAssembly with Emscripten, and the page's own files, into one folder
# with OUTDIR/index.html as its entry.  The folder works opened from disk
# (file://) and from any static host, offline.  Installs nothing:
# scripts/install-deps.sh installs emcc (Debian's emscripten, with
# node-acorn) and node.
#
# Usage: sh scripts/build-web.sh OUTDIR
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { echo "Usage: sh scripts/build-web.sh OUTDIR" >&2; exit 1; }
out=$1
for tool in emcc node; do
    command -v $tool >/dev/null 2>&1 || {
        echo "build-web: $tool not found (sh scripts/install-deps.sh installs it)" >&2
        exit 1
    }
done
# Debian's emcc runs its JavaScript passes with the system node, which
# finds Debian's acorn only there.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
version=$(sed -n 's/^project(tapefab VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The wasm inside the script (SINGLE_FILE): a page opened from file:// may
# not fetch a file beside it.  Exceptions are never caught in the core's
# in-memory runs (no read can fail), so none are compiled in.
emcc -O3 -std=c++17 -Wall -Wextra -I"$root/lib/lz" -I"$root/lib/tape" -I"$root/lib/wav" -I"$root/lib/scan" \
    -I"$root/programs" \
    "$root"/lib/*/*.cpp "$root/programs/wav_input.cpp" "$root/web/tapefab_web.cpp" \
    -DTAPEFAB_VERSION="\"$version\"" \
    -s MODULARIZE=1 -s EXPORT_NAME=TapefabCore -s SINGLE_FILE=1 \
    -s ALLOW_MEMORY_GROWTH=1 -s MAXIMUM_MEMORY=2GB \
    -s ENVIRONMENT=web,worker \
    -s 'EXPORTED_RUNTIME_METHODS=["UTF8ToString","stringToUTF8","lengthBytesUTF8"]' \
    -o "$tmp/core.js"

# The worker's source as a string in a classic script, from which
# tapefab.js starts the worker (a blob: URL works where a file does not).
cat "$tmp/core.js" "$root/web/worker.js" >"$tmp/worker.js"
node -e '
const fs = require("fs");
const src = fs.readFileSync(process.argv[1], "utf8");
fs.writeFileSync(process.argv[2],
  "// The worker of tapefab.js, built by scripts/build-web.sh.\n" +
  "self.TAPEFAB_WORKER_SOURCE = " + JSON.stringify(src) + ";\n");
' "$tmp/worker.js" "$out/tapefab-worker.js"

for f in index.html tapefab.js page.js style.css; do
    cp "$root/web/$f" "$out/$f"
done
sed -i "s/@VERSION@/$version/g" "$out/index.html"
# The service worker's cache is named after what it keeps.
build=$(cd "$out" && cat index.html style.css tapefab-worker.js tapefab.js page.js |
        cksum | cut -d' ' -f1)
sed "s/@BUILD@/$version-$build/" "$root/web/sw.js" >"$out/sw.js"
echo "build-web: $out/index.html ($(du -cb "$out"/* | tail -1 | cut -f1) bytes in all)"
