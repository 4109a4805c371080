// A folder linked into a vault (`[[link]]` in config.toml) read in place through
// `pemrik-desktop mcp` by the SDK's stdio client: what it lists, reads and describes, and
// reads that never leave the folder while a folder inside it keeps turning into a link.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdir, writeFile, symlink, realpath } from 'node:fs/promises';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeDrive, server, temporary, settings } from './fixture.mjs';

let client;
let linked;
const text = (result) => result.content.map((block) => block.text).join('');
const call = (name, args) => client.callTool({ name, arguments: args });

before(async () => {
  const drive = await makeDrive();
  linked = await realpath(await temporary('pemrik-linked-'));
  await mkdir(join(linked, 'Projects/node_modules/lib'), { recursive: true });
  await mkdir(join(linked, 'Projects/Node_Modules'), { recursive: true });
  await mkdir(join(linked, 'Trip.PhotosLibrary'), { recursive: true });
  await mkdir(join(linked, '.hidden'), { recursive: true });
  await mkdir(join(linked, 'box'), { recursive: true });
  await writeFile(join(linked, 'Projects/plan.txt'), 'the linked plan\n');
  await writeFile(join(linked, 'Projects/Plan.TXT'), 'the other spelling\n');
  await writeFile(join(linked, 'Projects/node_modules/lib/index.js'), 'module\n');
  await writeFile(join(linked, 'Tool.app'), 'a file, not a package\n');
  await writeFile(join(linked, '.hidden/secret.txt'), 'hidden\n');
  await writeFile(join(linked, 'box/passwd'), 'inside the linked folder\n');
  await symlink(drive.outside, join(linked, 'elsewhere'));
  await writeFile(join(drive.root, '.pemrik', 'config.toml'),
    `${settings}\n[[link]]\nkind = "folder"\nvault = "personal"\nname = "Outside"\npath = "${linked}"\n`);
  client = new Client({ name: 'pemrik-test', version: '1.0.0' });
  await client.connect(new StdioClientTransport(server(drive.root)));
});

after(async () => {
  await client?.close();
});

test('a linked folder lists what a user keeps there and nothing hidden', async () => {
  const top = text(await call('ls', { path: '/personal/local/Outside' }));
  assert.match(top, /Projects\//);
  assert.match(top, /Tool\.app/);
  assert.match(top, /box\//);
  assert.doesNotMatch(top, /PhotosLibrary|\.hidden|elsewhere/i);
  const projects = text(await call('ls', { path: '/personal/local/Outside/Projects' }));
  assert.match(projects, /plan\.txt/);
  assert.doesNotMatch(projects, /node_modules/i);
  const vault = text(await call('ls', { path: '/personal' }));
  assert.match(vault, /local\//);
});

test('files are read and described in place, the exact name first', async () => {
  const exact = await call('cat', { path: '/personal/local/Outside/Projects/Plan.TXT' });
  assert.equal(exact.isError, false, text(exact));
  assert.match(text(exact), /the other spelling/);
  const folded = await call('cat', { path: '/personal/local/outside/projects/plan.txt' });
  assert.match(text(folded), /the linked plan/);
  const details = await call('stat', { path: '/personal/local/Outside/Projects/plan.txt' });
  assert.equal(details.isError, false, text(details));
  assert.match(text(details), /plan\.txt/);
  assert.match(text(details), /16 B|16 bytes/);
});

test('a path through a link, a hidden name or a skipped folder is not found', async () => {
  for (const path of ['/personal/local/Outside/elsewhere/secret.md',
    '/personal/local/Outside/Projects/node_modules/lib/index.js']) {
    const result = await call('cat', { path });
    assert.equal(result.isError, true, path);
    assert.equal(text(result), `not found: ${path}`);
  }
  // A hidden name is no drive path at all.
  const hidden = await call('cat', { path: '/personal/local/Outside/.hidden/secret.txt' });
  assert.equal(hidden.isError, true);
  assert.match(text(hidden), /hidden names are not part of the drive/);
});

test('reads never return a byte from outside while a folder keeps turning into a link to /etc', async () => {
  const swapper = spawn('bash', ['-c',
    `cd '${linked}' && while :; do mv box held && ln -s /etc box && rm box && mv held box; done`], { stdio: 'ignore' });
  try {
    let inside = 0;
    for (let i = 0; i < 300; i += 1) {
      const result = await call('cat', { path: '/personal/local/Outside/box/passwd' });
      const body = text(result);
      assert.doesNotMatch(body, /root:/);
      if (!result.isError) {
        assert.match(body, /inside the linked folder/);
        inside += 1;
      }
    }
    assert.ok(inside > 0);
  } finally {
    swapper.kill('SIGKILL');
  }
});
