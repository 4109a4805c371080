#!/usr/bin/env bash
# The browser of the ChatGPT sign-in tests, made the default handler of http addresses: it
# asks the listener for its icon first, as a tab might, then follows the start address
# through the authorize page to the callback. The pages go into $PEMRIK_BROWSER_LOG.
set -uo pipefail
log=${PEMRIK_BROWSER_LOG:?}
mkdir -p "$log"
origin=$(printf '%s' "$1" | sed -E 's#^(http://[^/?]+).*#\1#')
curl -s -i "$origin/favicon.ico" > "$log/favicon"
curl -s -i -L --max-time 30 "$1" > "$log/pages"
