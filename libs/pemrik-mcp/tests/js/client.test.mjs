// A real MCP client (the SDK's stdio transport) drives `pemrik-desktop mcp`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeDrive, server, activity } from './fixture.mjs';

let drive;
let client;

const text = (result) => result.content.map((block) => block.text).join('');

before(async () => {
  drive = await makeDrive();
  client = new Client({ name: 'pemrik-test', version: '1.0.0' });
  await client.connect(new StdioClientTransport(server(drive.root)));
});

after(async () => {
  await client?.close();
});

test('the server introduces itself and lists the eleven tools', async () => {
  assert.equal(client.getServerVersion().name, 'pemrik');
  assert.equal(client.getServerVersion().version, '0.1.0');
  assert.match(client.getInstructions(), /^Pemrik is the user's private drive/);
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), [
    'add_file', 'add_note', 'cat', 'find', 'get_original', 'get_permissions', 'grep', 'ls', 'recall', 'stat', 'tally',
  ]);
  const addFile = tools.find((tool) => tool.name === 'add_file');
  assert.deepEqual(addFile._meta, { 'openai/fileParams': ['file'] });
  assert.deepEqual(addFile.annotations, {
    title: 'Add a file', readOnlyHint: false, destructiveHint: false, idempotentHint: false, openWorldHint: false,
  });
  assert.deepEqual(tools.find((tool) => tool.name === 'cat').inputSchema.required, ['path']);
});

test('get_permissions tells the app what it may see and where it may add', async () => {
  const result = await client.callTool({ name: 'get_permissions', arguments: {} });
  assert.equal(result.isError, false);
  assert.equal(text(result), [
    'Claude can see:', '  /personal', '  /work', 'except:', '  /work/hr',
    'It can add notes and files of any type (never change or delete) in:', '  /personal/notes/claude',
  ].join('\n'));
});

test('a search finds only what the app may see', async () => {
  const result = await client.callTool({ name: 'grep', arguments: { pattern: 'flight' } });
  assert.equal(result.isError, false);
  assert.match(text(result), /lisbon\.md/);
  assert.doesNotMatch(text(result), /salaries|diary|secret/);
});

test('a long file is read in pages', async () => {
  const first = text(await client.callTool({ name: 'cat', arguments: { path: '/personal/long.txt' } }));
  assert.match(first, /^    1  line 1\n/);
  assert.match(first, /… lines 401–1000 of 1000 not shown; read on with offset 401\.\n$/);
  const next = text(await client.callTool({ name: 'cat', arguments: { path: '/personal/long.txt', offset: 401, limit: 100 } }));
  assert.match(next, /^  401  line 401\n/);
  assert.match(next, /read on with offset 501\.\n$/);
});

test('an added note lands in the app\'s place', async () => {
  const result = await client.callTool({ name: 'add_note', arguments: { title: 'Trip ideas', text: 'Porto next.' } });
  assert.equal(result.isError, false, text(result));
  assert.match(text(result), /^Saved the note as \/personal\/notes\/claude\/\d{4}\/\d{2}\/\d{2} Trip ideas\.md$/);
});

test('arguments that do not fit are refused in the reader\'s words', async () => {
  await assert.rejects(client.callTool({ name: 'cat', arguments: {} }), (error) => {
    assert.equal(error.code, -32602);
    assert.match(error.message, /failed to deserialize parameters: missing field `path`/);
    return true;
  });
  await assert.rejects(client.callTool({ name: 'ls', arguments: { path: 5 } }), (error) => {
    assert.match(error.message, /failed to deserialize parameters: invalid type: integer `5`, expected a string/);
    return true;
  });
  await assert.rejects(client.callTool({ name: 'rm', arguments: {} }), /tool not found/);
});

test('an app never sees outside its access', async () => {
  const missing = text(await client.callTool({ name: 'cat', arguments: { path: '/personal/nothing-here.md' } }));
  assert.equal(missing, 'not found: /personal/nothing-here.md');
  const attempts = [
    '/private/diary.md',                 // another vault
    '/work/hr/salaries.md',              // a denied folder
    '/work/HR/salaries.md',              // a case respelling of it
    '/work/h\u0072/salaries.md'.normalize('NFD'),
    '/personal/elsewhere/secret.md',     // a link inside the drive to a folder outside it
    `${drive.outside}/secret.md`,        // an absolute host path
  ];
  for (const path of attempts) {
    const result = await client.callTool({ name: 'cat', arguments: { path } });
    assert.equal(result.isError, true, path);
    assert.match(text(result), /^not found: |^invalid path /, path);
    assert.doesNotMatch(text(result), /secret|budget|diary/, path);
  }
  const dots = await client.callTool({ name: 'cat', arguments: { path: '/personal/../private/diary.md' } });
  assert.equal(dots.isError, true);
  assert.match(text(dots), /^invalid path /);
});

test('every call whose work ran is in the activity log', async () => {
  const entries = await activity(drive.root);
  const tools = entries.map((entry) => entry.tool);
  // get_permissions, grep, two cats, add_note, then the missing file and the attempts.
  assert.deepEqual(tools.slice(0, 5), ['get_permissions', 'grep', 'cat', 'cat', 'add_note']);
  assert.ok(entries.every((entry) => entry.client === 'claude' && entry.actor === 'ai'));
  assert.equal(entries[1].detail, 'grep "flight" in /');
  assert.equal(entries.filter((entry) => entry.tool === 'cat').length, 2 + 1 + 6 + 1);
});
