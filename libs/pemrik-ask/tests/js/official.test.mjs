// Every answer of every scenario read first by the service's official npm client
// (@anthropic-ai/sdk, or openai for chat completions and for Responses): the fakes speak the
// wire forms those clients accept, and the broken answers are ones they refuse too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdir } from 'node:fs/promises';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startFake, loadScenario } from './fakes.mjs';
import { readWithOfficialClient, expected } from './official.mjs';

const folder = join(dirname(fileURLToPath(import.meta.url)), 'scenarios');

for (const file of (await readdir(folder)).filter((name) => name.endsWith('.json')).sort()) {
  const name = file.replace(/\.json$/, '');
  test(`the official client reads ${name}`, async () => {
    const scenario = await loadScenario(name);
    const answers = scenario.cases
      ? Object.entries(scenario.cases).flatMap(([label, c]) => c.answers.map((a, i) => [`${label} #${i + 1}`, a]))
      : scenario.answers.map((a, i) => [`#${i + 1}`, a]);
    for (const [label, answer] of answers) {
      if (answer.sdk === false) continue;
      const fake = await startFake({ answers: [answer] });
      try {
        assert.deepEqual(await readWithOfficialClient(scenario.service, fake.base, answer), expected(answer), label);
      } finally {
        await fake.close();
      }
    }
  });
}
