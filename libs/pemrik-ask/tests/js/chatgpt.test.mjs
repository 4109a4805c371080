// Answers from the ChatGPT plan's Responses API through the probe, against the scripted fake:
// the reply, the requests with the tools in their namespace, the items sent back, retries of
// temporary failures, refused options, stalls, stops and the bound on the body.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { setup, answer, cases, activity, leakedKeys, KEYS, ABOUT_ME } from './answers.mjs';
import { sortedKeys } from './wire.mjs';

const data = process.env.PEMRIK_ASK_TEST_DATA;
const asker = { kind: 'chatgpt', key_env: 'PLAN_TEST_TOKEN', second_ms: 10 };
const options = { model: 'gpt-5.5', model_name: 'GPT-5.5' };
const ask = (scenario, more = {}) => answer(probe, root, { scenario, asker, path: '/backend-api/codex/responses', options, ...more });
let root;
let probe;
before(async () => ({ root, probe } = await setup()));
after(() => probe.close());

const GREP_OUTPUT = '/personal/trip.md\n1: # Lisbon\n3: Booked the flight to Lisbon.\n\n2 matches in 1 file (searched 1).';
const namespaced = (definitions) => [{ type: 'namespace', name: 'drive',
  description: "Read-only tools over the user's private Pemrik drive (only the vaults chosen for this question).",
  tools: definitions.map((d) => ({ type: 'function', name: d.name, description: d.description, parameters: d.input_schema })) }];

test('an answer with one tool round', async () => {
  const ran = await ask('chatgpt-answer');
  const lsOutput = ran.reply.parts[2].output;
  assert.deepEqual(ran.reply, {
    parts: [
      { type: 'text', text: 'Let me look.' },
      { type: 'tool', id: 'call_1', name: 'grep', args: { path: '/personal', pattern: 'Lisbon' }, output: GREP_OUTPUT, error: false,
        label: 'Searched for \u201cLisbon\u201d' },
      { type: 'tool', id: 'call_2', name: 'ls', args: {}, output: lsOutput, error: false, label: 'Opened ' },
      { type: 'text', text: 'You booked a flight to Lisbon.' },
    ],
    sources: ['/personal/trip.md'],
    model: 'gpt-5.5-2026-03-01',
    model_name: 'GPT-5.5',
    note: null,
    provider: 'chatgpt',
    usage: { input: 2100, output: 65 },
    stopped: false,
  });
  for (const request of ran.requests) {
    assert.equal(request.path, '/backend-api/codex/responses');
    assert.equal(request.headers.authorization, `Bearer ${KEYS.PLAN_TEST_TOKEN}`);
    assert.equal(request.headers.accept, 'text/event-stream');
    assert.equal(request.raw, sortedKeys(request.body));
  }
  const note = await probe.ok({ op: 'question_note', vaults: ['personal'] });
  const question = { role: 'user', content: `Where am I flying?${note}${ABOUT_ME}` };
  assert.deepEqual(ran.requests[0].body, {
    include: ['reasoning.encrypted_content'],
    input: [question],
    instructions: await readFile(join(data, 'system_text.txt'), 'utf8'),
    model: 'gpt-5.5',
    parallel_tool_calls: true,
    reasoning: { effort: 'medium' },
    store: false,
    stream: true,
    tools: namespaced(JSON.parse(await readFile(join(data, 'read_tools.json'), 'utf8'))),
  });
  assert.deepEqual(ran.requests[1].body.input, [
    question,
    { type: 'reasoning', summary: [], encrypted_content: 'gAAAAB-enc' },
    { type: 'message', role: 'assistant', content: [{ type: 'output_text', text: 'Let me look.', annotations: [] }] },
    { type: 'function_call', call_id: 'call_1', name: 'grep', namespace: 'drive', arguments: '{"pattern":"Lisbon","path":"/personal"}' },
    { type: 'function_call', call_id: 'call_2', name: 'ls', namespace: 'drive', arguments: 'not json' },
    { type: 'function_call_output', call_id: 'call_1', output: GREP_OUTPUT },
    { type: 'function_call_output', call_id: 'call_2', output: lsOutput },
  ]);
  assert.deepEqual((await activity(root)).filter((e) => e.tool === 'grep').map((e) => e.client), ['pemrik-ask']);
});

test('the failures of a plan exchange, with their pauses', async () => {
  for (const [name, c] of await cases('chatgpt-failures')) {
    const ran = await ask(c);
    if (c.error) assert.equal(ran.error, c.error, name);
    else assert.equal(ran.reply.parts.at(-1).text, c.text, name);
    const at = ran.requests.map((r) => r.at);
    const waits = at.slice(1).map((t, i) => t - at[i]);
    assert.equal(waits.length, c.waits.length, name);
    waits.forEach((wait, i) => assert.ok(wait >= c.waits[i] && wait < c.waits[i] + 150, `${name}: wait ${i} was ${wait} ms`));
    if (c.deltas) assert.deepEqual(ran.events.filter((e) => e.kind === 'delta').map((e) => e.text), c.deltas, name);
  }
});

test('a refused option is dropped at once for the rest of the answer', async () => {
  const ran = await ask('chatgpt-refused-option');
  assert.equal(ran.error, 'no answer came back: Unsupported parameter: include (subscription_sharing_unsupported_capability)');
  const sent = ran.requests.map((r) => ['reasoning', 'include'].filter((key) => key in r.body));
  assert.deepEqual(sent, [['reasoning', 'include'], ['include'], ['include'], []]);
  assert.ok(ran.requests[1].at - ran.requests[0].at < 100);
});

test('an incomplete response with calls does not run them', async () => {
  const ran = await ask('chatgpt-incomplete');
  assert.equal(ran.requests.length, 1);
  assert.deepEqual(ran.reply.parts, [{ type: 'text', text: "It's in /personal/trip.md" }]);
  assert.equal(ran.reply.note, 'The answer was cut short.');
});

test('the 13th request turns tools off and its calls are not run', async () => {
  const ran = await ask('chatgpt-last-step');
  assert.equal(ran.requests.length, 13);
  assert.ok(ran.requests.slice(0, 12).every((r) => r.body.tool_choice === undefined));
  assert.equal(ran.requests[12].body.tool_choice, 'none');
  assert.equal(ran.requests[12].body.tools[0].tools.length, 8);
  assert.equal(ran.reply.note, 'It stopped searching before finishing.');
  assert.deepEqual(ran.reply.sources, ['/personal/trip.md']);
});

test('a final response without output keeps the streamed text', async () => {
  const ran = await ask('chatgpt-empty-output');
  assert.deepEqual(ran.reply.parts, [{ type: 'text', text: 'You fly to Lisbon.' }]);
});

test('a stream that stops sending ends as a stall, not retried', async () => {
  const ran = await ask('chatgpt-stall', { asker: { ...asker, second_ms: 1 } });
  assert.equal(ran.error, 'no answer came back: the AI stopped responding');
  assert.equal(ran.requests.length, 1);
});

test('a stop is seen within about 100 ms while text streams and during a pause', async () => {
  for (const [name, c] of await cases('chatgpt-stop')) {
    const ran = await ask(c, { asker: { ...asker, second_ms: 1000 }, stop_after_ms: 300 });
    assert.equal(ran.reply.stopped, true, name);
    assert.equal(ran.reply.model_name, 'GPT-5.5', name);
    assert.deepEqual(ran.reply.parts, c.parts, name);
    // The flag is read every 40 ms; the rest is room for a loaded machine.
    assert.ok(ran.ended_after_stop_ms < 100 + 90, `${name}: ${ran.ended_after_stop_ms} ms`);
  }
});

test('a body past 64 MiB is not read on', async () => {
  const ran = await ask('chatgpt-too-long');
  assert.equal(ran.error, 'no answer came back: the answer was too long to read');
});

test('a token that is missing or holds a line break is never sent', async () => {
  for (const key_env of ['NO_SUCH_TOKEN', 'BROKEN_KEY']) {
    const ran = await ask({ answers: [] }, { asker: { ...asker, key_env } });
    assert.equal(ran.error, 'sign in with ChatGPT again in Settings');
    assert.equal(ran.requests.length, 0);
  }
});

test('titles come from a short answer without tools or reasoning options', async () => {
  const { startFake, loadScenario } = await import('./fakes.mjs');
  const fake = await startFake(await loadScenario('chatgpt-title'));
  const title = await probe.ok({ op: 'title', asker: { ...asker, url: `${fake.base}/responses` }, question: 'Where?', answer: 'Lisbon.', model: 'gpt-5.5-mini' });
  await fake.close();
  assert.equal(title, '** Lisbon flight');
  const body = fake.requests[0].body;
  assert.deepEqual(Object.keys(body).sort(), ['input', 'instructions', 'model', 'store', 'stream']);
  assert.equal(body.model, 'gpt-5.5-mini');
  assert.equal(body.input.length, 1);
  assert.match(body.input[0].content, /^Write a title of 2 to 6 words/);
});

test('the test keys reach no file of the drive and no error output', async () => {
  assert.deepEqual(await leakedKeys(root, probe), []);
});
