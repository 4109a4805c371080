// The MCP SDK's streamable-HTTP client reaches Pemrik at an app's link, "/mcp/<key>".
// PEMRIK_URL is the link; PEMRIK_BASE the server's address.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const link = new URL(process.env.PEMRIK_URL);

async function connect(url) {
  const client = new Client({ name: 'pemrik-http-test', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(url);
  await client.connect(transport);
  return { client, transport };
}

test('lists and calls tools at the app link, then ends its session', async () => {
  const { client, transport } = await connect(link);
  assert.equal(client.getServerVersion().name, 'pemrik');
  assert.match(client.getInstructions(), /^Pemrik is the user's private drive/);
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name), [
    'add_file', 'add_note', 'cat', 'find', 'get_original', 'get_permissions', 'grep', 'ls', 'recall', 'stat', 'tally',
  ]);
  const result = await client.callTool({ name: 'grep', arguments: { pattern: 'flight' } });
  assert.equal(result.isError, false);
  assert.match(result.content[0].text, /^grep for claude: \{"pattern":"flight"\}/);
  const picture = await client.callTool({ name: 'get_original', arguments: { path: '/picture.png' } });
  assert.deepEqual(picture.content[1], { type: 'image', data: 'iVBORw0=', mimeType: 'image/png' });
  await assert.rejects(client.callTool({ name: 'nothing', arguments: {} }), /tool not found/);
  await transport.terminateSession();
  await client.close();
});

// The client opens the session's event stream by GET once initialize is done; the stream is
// answered, carries a keep-alive within 15 seconds, stands beside calls answered as JSON and
// ends when the session does, with no error reported on the way.
test('opens the event stream after initialize and hears its keep-alive', async () => {
  let opened, keptAlive, ended;
  const streamOpened = new Promise((resolve) => { opened = resolve; });
  const keepAliveHeard = new Promise((resolve) => { keptAlive = resolve; });
  const streamEnded = new Promise((resolve) => { ended = resolve; });
  const watching = async (url, init) => {
    const response = await fetch(url, init);
    if (init?.method !== 'GET') return response;
    const openedAt = Date.now();
    opened({ status: response.status, type: response.headers.get('content-type'), session: new Headers(init.headers).get('mcp-session-id') });
    if (!response.ok || !response.body) return response;
    const decoder = new TextDecoder();
    const watched = response.body.pipeThrough(new TransformStream({
      transform(chunk, controller) {
        if (decoder.decode(chunk, { stream: true }).includes(': keep-alive')) keptAlive(Date.now() - openedAt);
        controller.enqueue(chunk);
      },
      flush() { ended(); },
    }));
    return new Response(watched, { status: response.status, statusText: response.statusText, headers: response.headers });
  };
  const errors = [];
  const client = new Client({ name: 'pemrik-http-test', version: '1.0.0' });
  client.onerror = (error) => errors.push(String(error));
  const transport = new StreamableHTTPClientTransport(link, { fetch: watching });
  await client.connect(transport);

  const stream = await streamOpened;
  assert.equal(stream.status, 200);
  assert.equal(stream.type, 'text/event-stream');
  assert.equal(stream.session, transport.sessionId);
  const waited = await Promise.race([keepAliveHeard, new Promise((resolve) => setTimeout(() => resolve("none"), 17_000))]);
  assert.ok(typeof waited === 'number' && waited <= 16_000, `keep-alive after ${waited} ms`);
  const result = await client.callTool({ name: 'ls', arguments: { path: '/beside' } });
  assert.match(result.content[0].text, /"path":"\/beside"/);

  await transport.terminateSession();
  await streamEnded;
  await client.close();
  assert.deepEqual(errors, []);
});

test('two clients of one app have sessions of their own', async () => {
  const first = await connect(link);
  const second = await connect(link);
  assert.notEqual(first.transport.sessionId, second.transport.sessionId);
  const answers = await Promise.all(
    Array.from({ length: 8 }, (_, i) => (i % 2 ? first : second).client.callTool({ name: 'ls', arguments: { path: `/${i}` } })),
  );
  answers.forEach((answer, i) => assert.match(answer.content[0].text, new RegExp(`"path":"/${i}"`)));
  await first.client.close();
  await second.client.close();
});

test('a wrong or missing key is refused before any MCP', async () => {
  const wrong = new URL(link);
  wrong.pathname = '/mcp/pmk_' + '0'.repeat(64);
  await assert.rejects(connect(wrong), (error) => {
    assert.match(String(error), /401|valid app key/);
    return true;
  });
  const bare = new URL(link);
  bare.pathname = '/mcp';
  await assert.rejects(connect(bare), /401|valid app key/);
});
