// The catalogue's requests against a loopback fake: service listings with their statuses, an
// unfollowed redirect, broken and slow bodies, a local service's models and the replacement list.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { Probe } from './probe.mjs';

const KEY = 'sk-test-123';
const seen = [];
let server;
let base;
let probe;

const model = (id, extra = {}) => ({ id, name: id.toUpperCase(), maker: 'Me', family: 'custom', tier: 'own_key',
  provider: 'compatible', provider_model: id, endpoint: 'mine', context_window: 8192, strengths: 's', tools: true, ...extra });

const routes = {
  '/ok/models': (req, res) => res.end(JSON.stringify({ data: [{ id: 'a', context_length: 4096, supported_parameters: ['tools'] }, { id: 'a b' }] })),
  '/denied/models': (req, res) => { res.statusCode = 401; res.end('{}'); },
  '/forbidden/models': (req, res) => { res.statusCode = 403; res.end('{}'); },
  '/missing/models': (req, res) => { res.statusCode = 404; res.end('{}'); },
  '/moved/models': (req, res) => { res.statusCode = 302; res.setHeader('Location', '/ok/models'); res.end(); },
  '/failing/models': (req, res) => { res.statusCode = 500; res.end('{}'); },
  '/broken/models': (req, res) => res.end('{"data": ['),
  '/cut/models': (req, res) => { res.setHeader('Content-Length', '100'); res.write('{"data":'); setTimeout(() => res.destroy(), 20); },
  '/slow/models': (req, res) => { res.write('{"data":'); setTimeout(() => res.end('[{"id":"late"}]}'), 3500); },
  '/local/models': (req, res) => res.end(JSON.stringify({ data: [{ id: 'qwen3:8b' }, { x: 1 }, { id: 'llama3.1:8b' }] })),
  '/catalog': (req, res) => res.end(JSON.stringify([model('m1'), model('m2', { endpoint: null, provider: 'anthropic' })])),
  '/catalog-flag': (req, res) => res.end(JSON.stringify([model('m1'), model('m2', { provider_model: '-dangerous' })])),
  '/catalog-slow': (req, res) => setTimeout(() => res.end(JSON.stringify([model('m1')])), 3500),
  '/catalog-moved': (req, res) => { res.statusCode = 301; res.setHeader('Location', '/catalog'); res.end(); },
};

before(async () => {
  server = createServer((req, res) => {
    seen.push({ url: req.url, authorization: req.headers.authorization ?? null });
    (routes[req.url] ?? ((q, r) => { r.statusCode = 404; r.end(); }))(req, res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  probe = new Probe({ TEST_KEY: KEY });
});
after(() => { probe.close(); server.closeAllConnections(); server.close(); });

test('a listing is read with the key as a Bearer token, and each failure has its sentence', async () => {
  const listed = await probe.call({ op: 'catalog.service_models', url: `${base}/ok//`, key_env: 'TEST_KEY' });
  assert.deepEqual(listed.answer.ok, [{ id: 'a', name: 'a', context_window: 4096, tools: true }]);
  assert.deepEqual(seen.at(-1), { url: '/ok/models', authorization: `Bearer ${KEY}` });
  await probe.call({ op: 'catalog.service_models', url: `${base}/ok` });
  assert.deepEqual(seen.at(-1), { url: '/ok/models', authorization: null });
  const cases = {
    denied: "This service didn't accept the key.",
    forbidden: "This service didn't accept the key.",
    missing: "This service doesn't list its models. Type the model's id instead.",
    moved: 'This service answered with an error (302).',
    failing: 'This service answered with an error (500).',
    broken: "This service's model list couldn't be read.",
    cut: "Couldn't reach this service. Check its address.",
  };
  for (const [path, sentence] of Object.entries(cases)) {
    const { answer } = await probe.call({ op: 'catalog.service_models', url: `${base}/${path}`, key_env: 'TEST_KEY' });
    assert.equal(answer.error, sentence, path);
    assert.ok(!JSON.stringify(answer).includes(KEY));
  }
  const refused = await probe.call({ op: 'catalog.service_models', url: 'http://example.com/v1' });
  assert.equal(refused.answer.error, 'Use an https address (or http on this computer), without a key, query or fragment.');
});

test('a local service lists its models; one that does not answer in 3 s, or at all, gives none', async () => {
  assert.deepEqual(await probe.ok({ op: 'catalog.local_models', url: `${base}/local` }), ['qwen3:8b', 'llama3.1:8b']);
  const started = Date.now();
  assert.equal(await probe.ok({ op: 'catalog.local_models', url: `${base}/slow` }), null);
  assert.ok(Date.now() - started < 3400, 'the slow body is given up after 3 s');
  assert.equal(await probe.ok({ op: 'catalog.local_models', url: `${base}/moved` }), null);
  assert.equal(await probe.ok({ op: 'catalog.local_models', url: 'http://127.0.0.1:9/v1' }), null);
});

test('the catalogue address replaces the built-in list only with a valid list', async () => {
  const builtIn = await probe.ok({ op: 'catalog.built_in' });
  assert.equal(builtIn.length, 19);
  const replaced = await probe.ok({ op: 'catalog.models', catalog_url: `${base}/catalog` });
  assert.deepEqual(replaced.map((m) => m.id), ['m1', 'm2']);
  assert.equal(replaced[1].endpoint, null);
  for (const path of ['catalog-flag', 'catalog-slow', 'catalog-moved', 'nowhere'])
    assert.deepEqual(await probe.ok({ op: 'catalog.models', catalog_url: `${base}/${path}` }), builtIn, path);
  assert.deepEqual(await probe.ok({ op: 'catalog.models', catalog_url: '   ' }), builtIn);
  assert.deepEqual(await probe.ok({ op: 'catalog.models', catalog_url: 'http://example.com/list' }), builtIn);
});
