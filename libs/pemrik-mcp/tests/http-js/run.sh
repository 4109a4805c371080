#!/usr/bin/env bash
# Runs a command inside a copy of this npm project in the build folder, installing it from
# its lock file first when its modules are missing or the lock changed. Tests that run at
# the same time share one install under a lock.
#   run.sh <build folder> <command> [arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1/mcp-http-tests
shift
mkdir -p "$work"
(
  flock 9
  cp "$here"/package.json "$here"/package-lock.json "$here"/*.mjs "$work"/
  cd "$work"
  if [[ ! -d node_modules ]] || ! cmp -s package-lock.json node_modules/.package-lock.copy; then
    npm ci --prefer-offline --no-audit --no-fund --loglevel=error >&2
    cp package-lock.json node_modules/.package-lock.copy
  fi
) 9>"$work.lock"
cd "$work"
exec "$@"
