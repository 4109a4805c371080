#!/usr/bin/env bash
# Runs the peer tests of the AI access and Ask commands: copies this npm project into the build
# folder, installs it from its lock file when its modules are missing or the lock changed,
# then runs node's test runner there.
#   run-tests.sh <build folder> <pemrik-cmd executable> <pemrik-desktop executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1/desktop-peer-tests
export PEMRIK_CMD=$(realpath "$2")
export PEMRIK_EXE=$(realpath "$3")
mkdir -p "$work"
cp "$here"/package.json "$here"/package-lock.json "$here"/*.mjs "$work"/
# The LinkedIn window's page script, as the window embeds it.
cp "$here"/../../pemrik_desktop/linkedin/page.js "$work"/
# The Ask library's scripted fakes of the AI services.
cp "$here"/../../../../libs/pemrik-ask/tests/js/fakes.mjs "$work"/ask-fakes.mjs
cd "$work"
if [[ ! -d node_modules ]] || ! cmp -s package-lock.json node_modules/.package-lock.copy; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.copy
fi
exec node --test --test-concurrency=1 ./*.test.mjs
