#!/usr/bin/env bash
# Headless Chromium as the default handler of http addresses in the ChatGPT sign-in tests: it
# opens the start address, follows it through the authorize page to the callback and writes
# the last page's DOM into $PEMRIK_BROWSER_LOG/dom. Running as root in a container without a
# sandbox needs --no-sandbox; its profile is a folder of the test's own, so it shares nothing
# with a browser of the machine. "done" is written once the browser has exited.
set -uo pipefail
log=${PEMRIK_BROWSER_LOG:?}
mkdir -p "$log"
timeout -k 2 30 chromium-headless-shell --no-sandbox --disable-gpu --no-first-run --disable-extensions \
  --user-data-dir="$log/profile" --dump-dom "$1" > "$log/dom" 2> "$log/chromium.stderr"
echo "$?" > "$log/done"
