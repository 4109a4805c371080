#!/usr/bin/env bash
# Runs the Ask library's Node tests: copies this npm project into the build folder, installs
# it from its lock file when its modules are missing or the lock changed, then runs node's
# test runner there.
#   run-tests.sh <build folder> <pemrik-ask-probe> <pemrik-desktop>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1/ask-node-tests
export PEMRIK_ASK_PROBE=$2 PEMRIK_EXE=$3 PEMRIK_ASK_TEST_DATA=$here/../data
mkdir -p "$work"
cp "$here"/package.json "$here"/package-lock.json "$here"/*.mjs "$work"/
rm -rf "$work"/scenarios
cp -r "$here"/scenarios "$work"/
cd "$work"
if [[ ! -d node_modules ]] || ! cmp -s package-lock.json node_modules/.package-lock.copy; then
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.copy
fi
exec node --test --test-concurrency=1 ./*.test.mjs
