// The whole-computer mode seen by an AI app: a home made by xdg-user-dirs-update, switched on
// and scanned by the test driver, then searched, listed and read through `pemrik-desktop mcp`
// by the SDK's stdio client.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFile, writeFile, mkdir, appendFile, realpath } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeDrive, temporary } from './fixture.mjs';

let client;
let drive;
let home;
let env;
const text = (result) => result.content.map((block) => block.text).join('');
const call = (name, args) => client.callTool({ name, arguments: args });
const data = (name) => join(process.env.PEMRIK_CORE_DATA, name);
const driver = (...words) =>
  execFileSync(process.env.PEMRIK_DRIVER, ['--drive', drive.root, ...words], { env, encoding: 'utf8' });

before(async () => {
  drive = await makeDrive();
  home = await realpath(await temporary('pemrik-home-'));
  env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache') };
  execFileSync('xdg-user-dirs-update', [], { env });
  const docs = join(home, 'Documents');
  await copyFile(data('extract/letter.pdf'), join(docs, 'letter.pdf'));
  await copyFile(data('extract/letter.pdf'), join(docs, 'later.pdf'));
  await writeFile(join(docs, 'backup.dmg'), 'the cafe image\n');
  await mkdir(join(docs, 'Private'), { recursive: true });
  await writeFile(join(docs, 'Private', 'plan.txt'), 'the cafe plan\n');
  driver('whole-computer', 'on');
  const status = JSON.parse(driver('whole-computer', 'status'));
  driver('whole-computer', 'exclusions', ...status.settings.exclusions, '~/Documents/Private');
  driver('whole-computer', 'scan');
  // An app that may see the new vault.
  await appendFile(join(drive.root, '.pemrik', 'config.toml'),
    '\n[[client]]\nid = "computer"\nname = "Computer"\nallow = ["/computer"]\n');
  // Changed after the scan: its stored text is out of date.
  await copyFile(data('extract/book.pdf'), join(docs, 'later.pdf'));
  client = new Client({ name: 'pemrik-test', version: '1.0.0' });
  await client.connect(new StdioClientTransport({
    command: process.env.PEMRIK_EXE, args: ['mcp', '--drive', drive.root, '--client', 'computer'], env, stderr: 'pipe',
  }));
});

after(async () => {
  await client?.close();
});

test('grep finds a word of a scanned PDF and nothing of an excluded file or folder', async () => {
  const found = await call('grep', { pattern: 'caf', path: '/computer' });
  assert.equal(found.isError, false, text(found));
  assert.match(text(found), /letter\.pdf/);
  assert.doesNotMatch(text(found), /backup\.dmg|Private/);
});

test('find lists the scanned files and neither the disk image nor the private folder', async () => {
  const found = await call('find', { path: '/computer' });
  assert.equal(found.isError, false, text(found));
  assert.match(text(found), /letter\.pdf/);
  assert.doesNotMatch(text(found), /backup\.dmg|Private/);
});

test('cat of a PDF changed since the scan extracts it again and stores its text', async () => {
  const stored = join(drive.root, '.pemrik/text/.linked/computer/local/Documents/later.pdf.txt');
  const read = await call('cat', { path: '/computer/local/Documents/later.pdf' });
  assert.equal(read.isError, false, text(read));
  assert.match(text(read), /Copper harbour/);
  assert.ok(existsSync(stored));
});
