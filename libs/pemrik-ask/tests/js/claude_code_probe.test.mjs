// The Claude Code ops of the probe: the tool is looked for on absolute PATH entries and below
// HOME, and its status read from "--version" and "auth status".
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, writeFile, chmod, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Probe } from './probe.mjs';

const probe = new Probe();
const folder = await mkdtemp(join(tmpdir(), 'pemrik-claude-find-'));
after(async () => { probe.close(); await rm(folder, { recursive: true, force: true }); });

async function tool(at, script) {
  await mkdir(at, { recursive: true });
  await writeFile(join(at, 'claude'), `#!/bin/sh\n${script}\n`);
  await chmod(join(at, 'claude'), 0o755);
  return join(at, 'claude');
}

test('find takes absolute PATH entries first, then the folders below HOME', async () => {
  const onPath = await tool(join(folder, 'bin'), 'exit 0');
  const below = await tool(join(folder, 'home', '.local', 'bin'), 'exit 0');
  await mkdir(join(folder, 'plain'), { recursive: true });
  await writeFile(join(folder, 'plain', 'claude'), 'not executable');
  const cases = [
    [{ path: `bin:${join(folder, 'plain')}:${join(folder, 'bin')}`, home: join(folder, 'home') }, onPath],
    [{ path: join(folder, 'plain'), home: join(folder, 'home') }, below],
    [{ path: 'relative/bin', home: join(folder, 'nowhere') }, null],
  ];
  for (const [where, found] of cases) {
    const answer = await probe.ok({ op: 'claude_code.find', ...where });
    // The last fallbacks are folders of the system; a tool installed there is found too.
    if (found === null && answer !== null) assert.ok(answer.startsWith('/usr/local/bin') || answer.startsWith('/opt/'));
    else assert.equal(answer, found);
  }
});

test('status reads the version and the sign-in', async () => {
  const signedIn = await tool(join(folder, 'signed-in'),
    'case "$1" in --version) echo "2.1.0 (Claude Code)";; auth) echo \'{"loggedIn":true,"email":"ann@example.com","subscriptionType":"max","authMethod":"claude.ai"}\';; esac');
  assert.deepEqual(await probe.ok({ op: 'claude_code.status', tool: signedIn }),
    { installed: true, version: '2.1.0 (Claude Code)', signed_in: true, email: 'ann@example.com', plan: 'max', method: 'claude.ai' });
  const broken = await tool(join(folder, 'broken'), 'echo not json');
  assert.deepEqual(await probe.ok({ op: 'claude_code.status', tool: broken }),
    { installed: true, version: 'not json', signed_in: false, email: null, plan: null, method: null });
});
