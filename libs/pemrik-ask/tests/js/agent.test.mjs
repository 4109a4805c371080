// The agent's tool steps and change requests through the probe: events in the window's form,
// stop and decision timings, and request ids of their own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile, readFile, mkdir } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { Probe, makeDrive } from './probe.mjs';

let probe;
let root;
before(async () => {
  root = await makeDrive();
  probe = new Probe({ XDG_DATA_HOME: join(root, '..', `${root.split('/').pop()}-data`) });
});
after(() => probe.close());

test('a read step announces itself with the path it may show, and lists what it found', async () => {
  const { answer, events } = await probe.call({ op: 'run_step', drive: root, vaults: ['personal'], id: 'toolu_1', name: 'grep',
    args: { pattern: 'Lisbon', path: '/personal' } });
  assert.deepEqual(events, [{ event: { kind: 'step', tool: { id: 'toolu_1', label: 'Searched for \u201cLisbon\u201d', name: 'grep', path: '/personal' } } }]);
  assert.equal(answer.ok.error, false);
  assert.deepEqual(answer.ok.run_list, ['/personal/trip.md']);
  const outside = await probe.call({ op: 'run_step', drive: root, vaults: ['personal'], id: 't2', name: 'ls', args: { path: '/work' } });
  assert.equal(outside.events[0].event.tool.path, null);
  assert.equal(outside.answer.ok.error, true);
  assert.equal(outside.answer.ok.text, 'not found: /work');
});

test('stopping a long search answers within about 40 ms and its entry is still written', async () => {
  const big = join(root, 'personal', 'big');
  await mkdir(big, { recursive: true });
  const line = 'lorem ipsum dolor sit amet '.repeat(40) + '\n';
  for (let i = 0; i < 40; i++) await writeFile(join(big, `f${i}.txt`), line.repeat(20000));
  const { answer } = await probe.call({ op: 'run_step', drive: root, vaults: ['personal'], name: 'grep',
    args: { pattern: '(?:a|e|i|o|u)(?:[a-z]+ ){3}t', regex: true, output: 'count', path: '/personal/big' }, stop_after_ms: 100 });
  assert.equal(answer.ok.text, 'The user stopped the answer.');
  assert.equal(answer.ok.error, true);
  // One 40 ms wake after the stop, and room for a loaded machine.
  assert.ok(answer.ok.took_ms < 100 + 150, `took ${answer.ok.took_ms} ms`);
  for (let i = 0; i < 200; i++) {
    const log = existsSync(join(root, '.pemrik', 'activity.jsonl')) ? await readFile(join(root, '.pemrik', 'activity.jsonl'), 'utf8') : '';
    if (log.includes('(?:a|e|i|o|u)')) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.fail('the stopped search left no activity entry');
});

test('a change waits for the user under a request id of its own', async () => {
  await writeFile(join(root, 'personal', 'a.md'), 'a\n');
  const { answer, events } = await probe.call({ op: 'actions.run_step', drive: root, vaults: ['personal'], id: 'call_0',
    name: 'rename', args: { path: '/personal/a.md', name: 'b.md' }, decide: 'allow', after_ms: 50 });
  assert.equal(events.length, 2);
  const request = events[0].event.request;
  assert.notEqual(request.id, 'call_0');
  assert.deepEqual(request, { id: request.id, label: 'Rename \u201ca.md\u201d to \u201cb.md\u201d', detail: '/personal/a.md' });
  assert.deepEqual(events[1].event.tool, { id: request.id, label: request.label, name: 'rename', path: null });
  assert.deepEqual(answer.ok, { text: 'Renamed to /personal/b.md', error: false, changed: ['/personal/b.md'], pending: 0,
    ended_after_decision_ms: answer.ok.ended_after_decision_ms });
});

test('refused and stopped changes change nothing; a stop ends the wait within 250 ms', async () => {
  await writeFile(join(root, 'personal', 'keep.md'), 'keep\n');
  const args = { paths: ['/personal/keep.md'] };
  const refused = await probe.ok({ op: 'actions.run_step', drive: root, vaults: ['personal'], name: 'trash', args, decide: 'refuse', after_ms: 30 });
  const stopped = await probe.ok({ op: 'actions.run_step', drive: root, vaults: ['personal'], name: 'trash', args, decide: 'stop', after_ms: 30 });
  const refusal = "The user didn't allow this, so nothing changed. Don't try another way to do it; say what you would have done.";
  for (const outcome of [refused, stopped]) {
    assert.equal(outcome.text, refusal);
    assert.equal(outcome.error, true);
    assert.equal(outcome.pending, 0);
  }
  // One 250 ms wake after the stop, and room for a loaded machine.
  assert.ok(stopped.ended_after_decision_ms <= 250 + 150, `stop seen after ${stopped.ended_after_decision_ms} ms`);
  assert.ok(existsSync(join(root, 'personal', 'keep.md')));
  const none = await probe.call({ op: 'actions.run_step', drive: root, vaults: ['personal'], name: 'trash', args, registry: false });
  assert.deepEqual(none.events, []);
  assert.equal(none.answer.ok.text, "Changing files isn't available here: tell the user what you'd change instead.");
});

test('two answers whose models both send call_0 are decided apart', async () => {
  await writeFile(join(root, 'personal', 'one.md'), '1\n');
  await writeFile(join(root, 'personal', 'two.md'), '2\n');
  const [first, second] = (await probe.call([
    { op: 'actions.run_step', drive: root, vaults: ['personal'], id: 'call_0', name: 'trash', args: { paths: ['/personal/one.md'] }, decide: 'allow', after_ms: 100 },
    { op: 'actions.run_step', drive: root, vaults: ['personal'], id: 'call_0', name: 'trash', args: { paths: ['/personal/two.md'] }, decide: 'refuse', after_ms: 100 },
  ])).answer;
  assert.equal(first.ok.text, 'Moved to the Trash:\n/personal/one.md');
  assert.equal(second.ok.error, true);
  assert.ok(!existsSync(join(root, 'personal', 'one.md')));
  assert.ok(existsSync(join(root, 'personal', 'two.md')));
});
