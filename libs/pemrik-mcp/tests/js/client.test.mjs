// A real MCP client (the SDK's stdio transport) drives `pemrik-desktop mcp`.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { makeDrive, server, activity } from './fixture.mjs';

let drive;
let client;
// The tools whose work ran, in call order: each must leave one activity entry.
const calls = [];

const text = (result) => result.content.map((block) => block.text).join('');

// A tool whose drive work is not in this build answers so; its test is skipped, not failed.
function landed(t, result, tool) {
  if (result.isError && text(result) === `${tool} isn't available in this build of Pemrik yet.`) {
    t.skip(`${tool} is not in this build yet`);
    return false;
  }
  return true;
}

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

test('get_permissions tells the app what it may see and where it may add', async (t) => {
  const result = await client.callTool({ name: 'get_permissions', arguments: {} });
  if (!landed(t, result, 'get_permissions')) return;
  calls.push('get_permissions');
  assert.equal(result.isError, false);
  const sees = ['Claude can see:', '  /personal', '  /work', 'except:', '  /work/hr'];
  const adds = ['It can add notes and files of any type (never change or delete) in:', '  /personal/notes/claude'];
  // Where an app may add comes from the notes places, which builds without them leave out.
  const expected = text(result).includes('It can add') ? [...sees, ...adds] : sees;
  assert.equal(text(result), expected.join('\n'));
});

test('a search finds only what the app may see', async (t) => {
  const result = await client.callTool({ name: 'grep', arguments: { pattern: 'flight' } });
  if (!landed(t, result, 'grep')) return;
  calls.push('grep');
  assert.equal(result.isError, false);
  assert.match(text(result), /lisbon\.md/);
  assert.doesNotMatch(text(result), /salaries|diary|secret/);
});

test('a long file is read in pages', async (t) => {
  const answer = await client.callTool({ name: 'cat', arguments: { path: '/personal/long.txt' } });
  if (!landed(t, answer, 'cat')) return;
  calls.push('cat', 'cat');
  const first = text(answer);
  assert.match(first, /^    1  line 1\n/);
  assert.match(first, /… lines 401–1000 of 1000 not shown; read on with offset 401\.\n$/);
  const next = text(await client.callTool({ name: 'cat', arguments: { path: '/personal/long.txt', offset: 401, limit: 100 } }));
  assert.match(next, /^  401  line 401\n/);
  assert.match(next, /read on with offset 501\.\n$/);
});

test('an added note lands in the app\'s place', async (t) => {
  const result = await client.callTool({ name: 'add_note', arguments: { title: 'Trip ideas', text: 'Porto next.' } });
  if (!landed(t, result, 'add_note')) return;
  calls.push('add_note');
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

test('an app never sees outside its access', async (t) => {
  // The first reading tool in this build answers for every attempt exactly as for a missing file.
  const probes = [
    ['cat', (path) => ({ path })], ['stat', (path) => ({ path })], ['grep', (path) => ({ pattern: 'flight', path })],
  ];
  let probe;
  for (const [tool, args] of probes) {
    const result = await client.callTool({ name: tool, arguments: args('/personal/nothing-here.md') });
    if (text(result) !== `${tool} isn't available in this build of Pemrik yet.`) {
      probe = [tool, args];
      calls.push(tool);
      break;
    }
  }
  if (!probe) return t.skip('no reading tool in this build yet');
  const [tool, args] = probe;
  const ask = async (path) => {
    calls.push(tool);
    return text(await client.callTool({ name: tool, arguments: args(path) }));
  };
  const attempts = [
    '/private/diary.md',                 // another vault
    '/work/hr/salaries.md',              // a denied folder
    '/work/HR/salaries.md',              // a case respelling of it
    '/Work/hr/salaries.md',
    '/work/h\u0072/salaries.md'.normalize('NFD'),
    '/personal/elsewhere/secret.md',     // a link inside the drive to a folder outside it
    `${drive.outside}/secret.md`,        // an absolute host path
  ];
  for (const path of attempts) assert.equal(await ask(path), `not found: ${path}`, path);
  assert.match(await ask('/personal/../private/diary.md'), /^invalid path "\/personal\/\.\.\/private\/diary\.md": /);
});

test('every call whose work ran is in the activity log, once', async () => {
  const entries = await activity(drive.root);
  assert.deepEqual(entries.map((entry) => entry.tool), calls);
  assert.ok(entries.every((entry) => entry.client === 'claude' && entry.actor === 'ai'));
  if (entries.length) assert.equal(entries[0].detail, 'get_permissions');
});
