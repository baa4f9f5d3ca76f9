#!/bin/sh
# Builds the page (scripts/build-web.sh build-web) and runs its tests in
# the installed Chromium, headless, through puppeteer-core (web/test/):
# the page's images, listings, messages, audio and check reports against
# the native tools' in build/ (cmake --build build first), and the page
# itself driven as a person would.  scripts/install-deps.sh installs what
# they need.
set -e
cd "$(dirname "$0")/.."
sh scripts/build-web.sh build-web
TAPEFAB_WEB=build-web TAPEFAB_BUILD=build node --test web/test/*.test.js
