// Answers from an OpenAI-style chat-completions service through the probe, against the
// scripted fake: the reply, tool calls gathered from fragments, models without tools, the
// failures of a stream, the step limit, stops, titles and the bound on stream data.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setup, answer, cases, activity, leakedKeys, KEYS, ABOUT_ME } from './answers.mjs';
import { startFake, loadScenario } from './fakes.mjs';
import { sortedKeys } from './wire.mjs';

const data = process.env.PEMRIK_ASK_TEST_DATA;
const asker = { kind: 'compatible', key_env: 'SERVICE_TEST_KEY' };
const options = { model: 'qwen3:8b', model_name: 'Qwen3 8B' };
const withoutTools = { id: 'custom:mine:tiny', name: 'Tiny', maker: 'Me', family: 'custom', tier: 'own_key', provider: 'compatible',
  provider_model: 'tiny', endpoint: 'mine', context_window: 32000, strengths: '', tools: false };
const ask = (scenario, more = {}) => answer(probe, root, { scenario, asker, path: '/v1/chat/completions', options, ...more });
let root;
let probe;
before(async () => ({ root, probe } = await setup()));
after(() => probe.close());

// The search has no path, so it looks through both vaults the ask client sees.
const GREP_OUTPUT = '/personal/trip.md\n1: # Lisbon\n3: Booked the flight to Lisbon.\n\n2 matches in 1 file (searched 2).';

test('an answer whose calls come in fragments beside a second choice', async () => {
  const ran = await ask('compatible-answer');
  const listing = ran.reply.parts[2].output;
  assert.deepEqual(ran.reply, {
    parts: [
      { type: 'text', text: 'Let me look.' },
      { type: 'tool', id: 'call_a', name: 'grep', args: { pattern: 'Lisbon' }, output: GREP_OUTPUT, error: false, label: 'Searched for \u201cLisbon\u201d' },
      { type: 'tool', id: 'call_b', name: 'ls', args: { path: '/personal' }, output: listing, error: false, label: 'Opened /personal' },
      { type: 'text', text: 'You booked a flight to Lisbon.' },
    ],
    sources: ['/personal/trip.md'],
    model: 'qwen3:8b',
    model_name: 'Qwen3 8B',
    note: null,
    provider: 'compatible',
    usage: { input: 1600, output: 50 },
    stopped: false,
  });
  assert.match(listing, /trip\.md/);
  for (const request of ran.requests) {
    assert.equal(request.headers.authorization, `Bearer ${KEYS.SERVICE_TEST_KEY}`);
    assert.equal(request.headers.accept, 'text/event-stream');
    assert.equal(request.raw, sortedKeys(request.body));
  }
  const note = await probe.ok({ op: 'question_note', vaults: ['personal'] });
  const system = { role: 'system', content: await readFile(join(data, 'system_text.txt'), 'utf8') };
  const question = { role: 'user', content: `Where am I flying?${note}${ABOUT_ME}` };
  const tools = JSON.parse(await readFile(join(data, 'read_tools.json'), 'utf8'))
    .map((d) => ({ type: 'function', function: { name: d.name, description: d.description, parameters: d.input_schema } }));
  assert.deepEqual(ran.requests[0].body, { messages: [system, question], model: 'qwen3:8b', stream: true, stream_options: { include_usage: true }, tools });
  assert.deepEqual(ran.requests[1].body.messages.slice(2), [
    { role: 'assistant', content: 'Let me look.', tool_calls: [
      { id: 'call_a', type: 'function', function: { name: 'grep', arguments: '{"pattern": "Lisbon"}' } },
      { id: 'call_b', type: 'function', function: { name: 'ls', arguments: '{"path": "/personal"}' } }] },
    { role: 'tool', tool_call_id: 'call_a', content: GREP_OUTPUT },
    { role: 'tool', tool_call_id: 'call_b', content: listing },
  ]);
  const entries = (await activity(root)).filter((e) => ['grep', 'ls'].includes(e.tool));
  assert.deepEqual(entries.map((e) => [e.client, e.tool]), [['pemrik-ask', 'grep'], ['pemrik-ask', 'ls']]);
});

test('a service on this computer without a key gets no authorization header', async () => {
  const ran = await ask({ answers: [{ chat: { content: ['Hi.'] } }] }, { asker: { kind: 'compatible' } });
  assert.equal(ran.requests[0].headers.authorization, undefined);
  assert.equal(ran.reply.parts[0].text, 'Hi.');
});

test('a model without tools answers from the conversation alone', async () => {
  for (const [name, c] of await cases('compatible-no-tools')) {
    const ran = await ask(c, { asker: { ...asker, model: withoutTools }, options: { model: 'tiny', model_name: 'Tiny', vaults: [] } });
    assert.equal(ran.reply.note, c.note, name);
    assert.equal(ran.reply.model, 'custom:mine:tiny', name);
    assert.equal(ran.reply.model_name, 'Tiny', name);
    assert.deepEqual(ran.reply.sources, [], name);
    const body = ran.requests[0].body;
    assert.equal(body.tools, undefined, name);
    assert.equal(body.tool_choice, undefined, name);
    assert.deepEqual(body.messages, [{ role: 'system', content: await readFile(join(data, 'no_drive_text.txt'), 'utf8') },
      { role: 'user', content: 'Where am I flying?' }], name);
  }
});

test('the failures of a chat-completions stream, none sent again', async () => {
  for (const [name, c] of await cases('compatible-failures')) {
    const ran = await ask(c);
    assert.equal(ran.error, c.error, name);
    assert.equal(ran.requests.length, 1, name);
  }
});

test('calls that come without the finish reason tool_calls are not run', async () => {
  for (const [name, c] of await cases('compatible-calls-ending')) {
    const ran = await ask(c);
    assert.equal(ran.reply.note, c.note, name);
    assert.equal(ran.requests.length, c.requests, name);
    assert.deepEqual(ran.reply.parts, [{ type: 'text', text: "It's in /personal/trip.md" }], name);
  }
});

test('the 13th request turns tools off and its calls are not run', async () => {
  const ran = await ask('compatible-last-step');
  assert.equal(ran.requests.length, 13);
  assert.ok(ran.requests.slice(0, 12).every((r) => r.body.tool_choice === undefined));
  assert.equal(ran.requests[12].body.tool_choice, 'none');
  assert.equal(ran.requests[12].body.tools.length, 8);
  assert.equal(ran.reply.note, 'It stopped searching before finishing.');
});

test('a stop keeps the text so far, and says when the model cannot search', async () => {
  const ran = await ask('compatible-stop', { stop_after_ms: 300 });
  assert.deepEqual(ran.reply.parts, [{ type: 'text', text: 'You booked a flight' }]);
  assert.equal(ran.reply.note, 'Stopped.');
  // The flag is read every 40 ms; the rest is room for a loaded machine.
  assert.ok(ran.ended_after_stop_ms < 100 + 90, `${ran.ended_after_stop_ms} ms`);
  const tiny = await ask('compatible-stop', { stop_after_ms: 300, asker: { ...asker, model: withoutTools }, options: { model: 'tiny', vaults: [] } });
  assert.equal(tiny.reply.note, 'Stopped. This model cannot search your drive.');
  assert.equal(tiny.reply.model_name, 'Tiny');
});

test('24 MiB of stream without a blank line ends at the 8 MiB bound', async () => {
  const { result: ran, held } = await probe.memoryOf(() => ask('compatible-flood'));
  assert.equal(ran.error, 'no answer came back: the service sent too much data in one event');
  assert.ok(held < 100 * 1024 * 1024, `the probe held ${held} bytes`);
});

test('a key holding a line break is never sent', async () => {
  const ran = await ask({ answers: [] }, { asker: { ...asker, key_env: 'BROKEN_KEY' } });
  assert.equal(ran.error, "no answer came back: the service didn't accept your API key \u2014 check it in Settings");
  assert.equal(ran.requests.length, 0);
});

test('titles, and the fallback when the stream ends without a finish reason', async () => {
  for (const [name, c] of await cases('compatible-title')) {
    const fake = await startFake(c);
    const title = await probe.ok({ op: 'title', asker: { ...asker, base: `${fake.base}/v1/` }, question: 'Where am I flying next?',
      answer: 'Lisbon.', model: 'qwen3:8b' });
    await fake.close();
    assert.equal(title, c.title, name);
    const body = fake.requests[0].body;
    assert.equal(fake.requests[0].path, '/v1/chat/completions');
    assert.deepEqual(Object.keys(body).sort(), ['messages', 'model', 'stream', 'stream_options'], name);
    assert.equal(body.model, 'qwen3:8b');
    assert.equal(body.messages.length, 1);
  }
});

test('the one-shot ask keeps the last 12 whole exchanges and reports its steps', async () => {
  const history = Array.from({ length: 15 }, (_, i) => ({ question: `q${i + 1}`, answer: `a${i + 1}` }));
  history[13] = { question: 'q14', answer: '  ' };
  history[4] = { question: 'q5', answer: 'x'.repeat(8000) };
  history[5] = { question: 'q6', answer: '\u00e9'.repeat(8001) };
  const fake = await startFake(await loadScenario('ask-history'));
  const { answer: result, events } = await probe.call({ op: 'ask', drive: root, question: 'Where am I flying?',
    asker: { ...asker, url: `${fake.base}/v1/chat/completions` }, options: { ...options, vaults: ['personal'], history } });
  await fake.close();
  assert.deepEqual(result.ok, { text: 'You fly to Lisbon.', sources: ['/personal/trip.md'], model: 'qwen3:8b', model_name: 'Qwen3 8B',
    provider: 'compatible', steps: ['Searched for \u201cLisbon\u201d'] });
  assert.deepEqual(events.map((e) => e.event), [{ kind: 'ask-step', label: 'Searched for \u201cLisbon\u201d' }]);
  const sent = fake.requests[0].body.messages.slice(1, -1);
  const kept = [4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15];
  assert.deepEqual(sent.filter((m) => m.role === 'user').map((m) => m.content), kept.map((n) => `q${n}`));
  const answers = sent.filter((m) => m.role === 'assistant').map((m) => m.content);
  assert.equal(answers[1], 'x'.repeat(8000));
  assert.equal(answers[2], `${'\u00e9'.repeat(8000)}\n[\u2026]`);
  assert.equal(answers.at(-1), 'a15');
});

test('the test keys reach no file of the drive and no error output', async () => {
  assert.deepEqual(await leakedKeys(root, probe), []);
});
