#!/usr/bin/env bash
# Runs the MCP client tests against pemrik-desktop: copies this npm project into the build
# folder, installs it from its lock file when its modules are missing or the lock changed,
# then runs node's test runner there.
#   run-tests.sh <build folder> <pemrik-desktop executable> [<pemrik-driver executable>]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1/mcp-client-tests
export PEMRIK_EXE=$2
export PEMRIK_DRIVER=${3:-}
export PEMRIK_CORE_DATA=$here/../../../pemrik-core/tests/data
mkdir -p "$work"
cp "$here"/package.json "$here"/package-lock.json "$here"/*.mjs "$work"/
cd "$work"
if [[ ! -d node_modules ]] || ! cmp -s package-lock.json node_modules/.package-lock.copy; then
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.copy
fi
exec node --test --test-concurrency=1 ./*.test.mjs
