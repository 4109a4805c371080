#!/usr/bin/env bash
# The browser of the sign-in tests, made the default handler of http addresses: it opens the
# authorize address without following its redirect, asks the loopback listener for its icon
# and for a stale sign-in first, as a real browser tab might, then follows the redirect.
# Each page it gets is written into $PEMRIK_BROWSER_LOG.
set -uo pipefail
log=${PEMRIK_BROWSER_LOG:?}
mkdir -p "$log"
printf '%s' "$1" > "$log/opened"
location=$(curl -s -o /dev/null -w '%{redirect_url}' "$1")
printf '%s' "$location" > "$log/location"
origin=$(printf '%s' "$location" | sed -E 's#^(http://[^/?]+).*#\1#')
curl -s -i "$origin/favicon.ico" > "$log/favicon"
curl -s -i "$origin/?state=from-an-earlier-try&code=stale" > "$log/stale"
curl -s -i "$location" > "$log/redirect"
