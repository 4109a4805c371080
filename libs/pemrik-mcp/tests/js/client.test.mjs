// A real MCP client (the SDK's stdio transport) drives `pemrik-desktop mcp`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { LATEST_PROTOCOL_VERSION } from '@modelcontextprotocol/sdk/types.js';
import { makeDrive, server, activity } from './fixture.mjs';

let drive;
let client;
// The tools whose work ran, in call order: each must leave one activity entry.
const calls = [];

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
  calls.push('get_permissions');
  assert.equal(result.isError, false);
  const sees = ['Claude can see:', '  /personal', '  /work', 'except:', '  /work/hr'];
  const adds = ['It can add notes and files of any type (never change or delete) in:', '  /personal/notes/claude'];
  assert.equal(text(result), [...sees, ...adds].join('\n'));
});

test('a search finds only what the app may see', async () => {
  const result = await client.callTool({ name: 'grep', arguments: { pattern: 'flight' } });
  calls.push('grep');
  assert.equal(result.isError, false);
  assert.match(text(result), /lisbon\.md/);
  assert.doesNotMatch(text(result), /salaries|diary|secret/);
});

test('a long file is read in pages', async () => {
  const answer = await client.callTool({ name: 'cat', arguments: { path: '/personal/long.txt' } });
  calls.push('cat', 'cat');
  const first = text(answer);
  assert.match(first, /^    1  line 1\n/);
  assert.match(first, /… lines 401–1000 of 1000 not shown; read on with offset 401\.\n$/);
  const next = text(await client.callTool({ name: 'cat', arguments: { path: '/personal/long.txt', offset: 401, limit: 100 } }));
  assert.match(next, /^  401  line 401\n/);
  assert.match(next, /read on with offset 501\.\n$/);
});

test('an added note lands in the app\'s place', async () => {
  const result = await client.callTool({ name: 'add_note', arguments: { title: 'Trip ideas', text: 'Porto next.' } });
  calls.push('add_note');
  assert.equal(result.isError, false, text(result));
  assert.match(text(result), /^Saved the note as \/personal\/notes\/claude\/\d{4}\/\d{2}\/\d{2} Trip ideas\.md$/);
});

// The client asks for 2025-11-25, from which a tool's refusal of its arguments is an error
// result the model reads, in the reader's words; an unknown tool stays a protocol error.
test('arguments that do not fit are an error result in the reader\'s words', async () => {
  assert.equal(LATEST_PROTOCOL_VERSION, '2025-11-25');
  const missing = await client.callTool({ name: 'cat', arguments: {} });
  assert.equal(missing.isError, true);
  assert.equal(text(missing), 'failed to deserialize parameters: missing field `path`');
  const wrong = await client.callTool({ name: 'ls', arguments: { path: 5 } });
  assert.equal(wrong.isError, true);
  assert.equal(text(wrong), 'failed to deserialize parameters: invalid type: integer `5`, expected a string');
  await assert.rejects(client.callTool({ name: 'rm', arguments: {} }), (error) => {
    assert.equal(error.code, -32602);
    assert.match(error.message, /tool not found/);
    return true;
  });
});

test('an app never sees outside its access', async () => {
  // Every tool that takes a path answers each attempt exactly as for a missing file.
  const attempts = [
    '/private/diary.md',                 // another vault
    '/work/hr/salaries.md',              // a denied folder
    '/work/HR/salaries.md',              // a case respelling of it
    '/Work/hr/salaries.md',
    '/work/h\u0072/salaries.md'.normalize('NFD'),
    '/personal/elsewhere/secret.md',     // a link inside the drive to a folder outside it
    `${drive.outside}/secret.md`,        // an absolute host path
  ];
  for (const tool of ['cat', 'stat', 'get_original']) {
    const ask = async (path) => {
      calls.push(tool);
      return text(await client.callTool({ name: tool, arguments: { path } }));
    };
    for (const path of attempts) assert.equal(await ask(path), `not found: ${path}`, `${tool} ${path}`);
    assert.match(await ask('/personal/../private/diary.md'), /^invalid path "\/personal\/\.\.\/private\/diary\.md": /);
  }
});

test('every call whose work ran is in the activity log, once', async () => {
  const entries = await activity(drive.root);
  assert.deepEqual(entries.map((entry) => entry.tool), calls);
  assert.ok(entries.every((entry) => entry.client === 'claude' && entry.actor === 'ai'));
  if (entries.length) assert.equal(entries[0].detail, 'get_permissions');
});
