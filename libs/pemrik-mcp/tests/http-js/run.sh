#!/usr/bin/env bash
# Runs a command inside a copy of this npm project in the build folder, installing it from
# its lock file first when its modules are missing or the lock changed. Tests that run at
# the same time share one install: it is brought up to date under an exclusive lock, and each
# command runs holding a shared one, so no file or module is replaced under a running test.
#   run.sh <build folder> <command> [arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1/mcp-http-tests
shift
mkdir -p "$work"
sources=(package.json package-lock.json)
for file in "$here"/*.mjs; do sources+=("$(basename "$file")"); done

up_to_date() {
  for name in "${sources[@]}"; do cmp -s "$here/$name" "$work/$name" || return 1; done
  [[ -d "$work/node_modules" ]] && cmp -s "$work/package-lock.json" "$work/node_modules/.package-lock.copy"
}

if ! up_to_date; then
  (
    flock 9
    if ! up_to_date; then
      # Each file is put in place whole, never rewritten where a reader may be reading it.
      for name in "${sources[@]}"; do
        cmp -s "$here/$name" "$work/$name" && continue
        cp "$here/$name" "$work/.$name.new"
        mv -f "$work/.$name.new" "$work/$name"
      done
      cd "$work"
      if [[ ! -d node_modules ]] || ! cmp -s package-lock.json node_modules/.package-lock.copy; then
        npm ci --prefer-offline --no-audit --no-fund --loglevel=error >&2
        cp package-lock.json node_modules/.package-lock.copy
      fi
    fi
  ) 9>"$work.lock"
fi
exec 9>>"$work.lock"
flock -s 9
cd "$work"
exec "$@"
