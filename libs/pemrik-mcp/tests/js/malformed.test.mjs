// Raw lines that no well-behaved client sends: each gets a JSON-RPC error and the server
// goes on serving the same session.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { makeDrive, server } from './fixture.mjs';

async function write(stream, text) {
  if (!stream.write(text)) await once(stream, 'drain');
}

test('malformed input gets JSON-RPC errors and the session keeps serving', async () => {
  const { root } = await makeDrive();
  const { command, args } = server(root);
  const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = new Map();
  const lines = createInterface({ input: child.stdout });
  const waiting = new Map();
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    answers.set(message.id, message);
    waiting.get(message.id)?.(message);
  });
  const answer = (id) => answers.has(id) ? Promise.resolve(answers.get(id)) : new Promise((resolve) => waiting.set(id, resolve));

  await write(child.stdin, JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '1' } } }) + '\n');
  await answer(1);
  await write(child.stdin, '{"jsonrpc":"2.0","method":"notifications/initialized"}\n');

  await write(child.stdin, '{"jsonrpc":"2.0","id":2,"method":"tools/list"\n');  // broken JSON: no id to answer
  await write(child.stdin, '{"jsonrpc":"2.0","id":3,"method":"prompts/get","params":{}}\n');
  await write(child.stdin, '{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"cat","arguments":{"path":"/a","offset":"40"}}}\n');
  // A line of 370 MB, past the longest message taken, its id at the end as clients write it.
  const head = '{"method":"tools/call","params":{"name":"add_note","arguments":{"title":"big","text":"';
  await write(child.stdin, head);
  const block = 'x'.repeat(1 << 20);
  for (let i = 0; i < 370; i++) await write(child.stdin, block);
  await write(child.stdin, '"}},"jsonrpc":"2.0","id":5}\n');
  await write(child.stdin, '{"jsonrpc":"2.0","id":6,"method":"ping"}\n');

  assert.equal((await answer(3)).error.code, -32601);
  const wrongType = await answer(4);
  assert.equal(wrongType.error.code, -32602);
  assert.equal(wrongType.error.message, 'failed to deserialize parameters: invalid type: string "40", expected usize');
  const huge = await answer(5);
  assert.equal(huge.error.code, -32600);
  assert.match(huge.error.message, /too large/);
  assert.deepEqual((await answer(6)).result, {});
  assert.equal(answers.get(null).error.code, -32700);

  child.stdin.end();
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
});
