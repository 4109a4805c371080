#!/usr/bin/env bash
# Checks the photo model's tokenizer against Hugging Face's tokenizers in JavaScript: installs
# this npm project into the build folder from its lock file when its modules are missing or
# the lock changed, has it write the expected ids, then runs the tokenizer tests on them.
#   run-tests.sh <build folder> <pemrik_embed_tests executable>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(cd "$1" && pwd)/tokenizer-peer
mkdir -p "$work/out"
cp "$here"/package.json "$here"/package-lock.json "$here"/ids.mjs "$here"/texts.json "$work"/
cd "$work"
if [[ ! -d node_modules ]] || ! cmp -s package-lock.json node_modules/.package-lock.copy; then
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.package-lock.copy
fi
node ids.mjs "$work/out"
PEMRIK_TOKENIZER_PEER="$work/out" exec "$2" --gtest_filter='TokenizerPeer.*'
