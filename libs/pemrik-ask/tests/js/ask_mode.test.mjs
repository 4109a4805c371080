// `pemrik-desktop mcp --ask` through the MCP SDK's stdio client: the built-in ask client sees
// the named vaults that exist and always the persona vault.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeDrive } from './probe.mjs';

async function permissions(root, vaults) {
  const args = ['mcp', '--drive', root, ...vaults.flatMap((vault) => ['--ask', vault])];
  if (vaults.length === 0) args.push('--ask');
  const client = new Client({ name: 'pemrik-ask-test', version: '1.0.0' });
  await client.connect(new StdioClientTransport({ command: process.env.PEMRIK_EXE, args, stderr: 'pipe' }));
  try {
    const result = await client.callTool({ name: 'get_permissions', arguments: {} });
    const found = await client.callTool({ name: 'grep', arguments: { pattern: 'Lisbon|hire|Porto', regex: true } });
    return { sees: result.content.map((block) => block.text).join(''), found: found.content.map((b) => b.text).join('') };
  } finally {
    await client.close();
  }
}

test('--ask alone serves the persona vault alone', async () => {
  const { sees, found } = await permissions(await makeDrive(), []);
  assert.equal(sees, "Ask in Pemrik can see:\n  /persona");
  assert.match(found, /about-me\.md/);
  assert.doesNotMatch(found, /trip\.md|plan\.md/);
});

test('--ask ghost --ask work serves work and persona, and skips the vault that does not exist', async () => {
  const { sees, found } = await permissions(await makeDrive(), ['ghost', 'work']);
  assert.equal(sees, "Ask in Pemrik can see:\n  /work\n  /persona");
  assert.match(found, /plan\.md/);
  assert.doesNotMatch(found, /trip\.md/);
});

test('a drive without persona and no vault named fails with status 1 and the ask sentence', async () => {
  const root = await makeDrive({ persona: false });
  for (const args of [['--ask'], ['--ask', 'ghost']]) {
    const run = spawnSync(process.env.PEMRIK_EXE, ['mcp', '--drive', root, ...args], { input: '', encoding: 'utf8' });
    assert.equal(run.status, 1);
    assert.equal(run.stderr, 'pemrik: choose at least one vault to search\n');
    assert.equal(run.stdout, '');
  }
});
