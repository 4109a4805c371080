// What the provider tests share: a drive with a stored chat, the probe holding the test keys,
// a fake serving one scenario per answer, and the check every file ends with: no test key in
// any file of the drive or in the probe's error output.
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { Probe, makeDrive, saveChat } from './probe.mjs';
import { startFake, loadScenario } from './fakes.mjs';

export const KEYS = {
  ANTHROPIC_TEST_KEY: 'sk-ant-test-5e1f9c0d',
  PLAN_TEST_TOKEN: 'eyJplan-token-77ab31c2',
  SERVICE_TEST_KEY: 'sk-service-test-31d0e4aa',
  BROKEN_KEY: 'sk-broken-9c2e\r\nX-Injected: 1',
};
export const ABOUT_ME = '\n\n[What the user wrote about themselves, in /persona/about-me.md]\nI live in Porto.';

export async function setup() {
  const root = await makeDrive();
  const probe = new Probe({ ...KEYS, XDG_DATA_HOME: join(root, '..', `${root.split('/').pop()}-data`) });
  return { root, probe };
}

// One answer to a stored chat from the fake of a scenario (a name under scenarios/ or the
// scenario itself). Gives the probe's result ({reply} or {error}, with ended_after_stop_ms),
// the events it streamed and the requests the fake saw.
export async function answer(probe, root, { scenario, asker, path = '', messages, options = {}, stop_after_ms }) {
  const served = typeof scenario === 'string' ? await loadScenario(scenario) : scenario;
  const fake = await startFake(served);
  try {
    const chat = await saveChat(probe, root, messages ?? [{ role: 'user', text: 'Where am I flying?' }]);
    const { answer: result, events } = await probe.call({ op: 'reply', drive: root, chat, asker: { ...asker, url: fake.base + path },
      options: { vaults: ['personal'], ...options }, ...(stop_after_ms !== undefined ? { stop_after_ms } : {}) });
    if (!('ok' in result)) throw new Error(result.error);
    return { ...result.ok, events: events.map((e) => e.event), requests: fake.requests };
  } finally {
    await fake.close();
  }
}

// The cases of a table scenario, each with its own fake.
export async function cases(name) {
  return Object.entries((await loadScenario(name)).cases);
}

export async function activity(root) {
  try {
    return (await readFile(join(root, '.pemrik', 'activity.jsonl'), 'utf8')).trim().split('\n').filter(Boolean).map((l) => JSON.parse(l));
  } catch { return []; }
}

async function files(folder) {
  const out = [];
  for (const entry of await readdir(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) out.push(...await files(path));
    else if (entry.isFile()) out.push(path);
  }
  return out;
}

// The test keys that reached a file of the drive or the probe's error output.
export async function leakedKeys(root, probe) {
  const leaked = [];
  for (const path of await files(root)) {
    const bytes = await readFile(path, 'latin1');
    for (const key of Object.values(KEYS)) if (bytes.includes(key)) leaked.push(`${key} in ${path}`);
  }
  for (const key of Object.values(KEYS)) if (probe.stderr.includes(key)) leaked.push(`${key} on standard error`);
  return leaked;
}
