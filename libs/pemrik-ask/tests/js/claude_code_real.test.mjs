// The real Claude Code tool from npm, run once by the provider against the Anthropic fake: its
// base address and a dummy key in the tool's environment, a home folder of its own. Shows which
// of the provider's arguments the tool accepts and what it answers; skips with the reason
// when the tool isn't installed here or won't run offline.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { Probe, makeDrive, saveChat } from './probe.mjs';
import { startFake } from './fakes.mjs';

const tool = join(process.cwd(), 'node_modules', '.bin', 'claude');
const home = await mkdtemp(join(tmpdir(), 'pemrik-claude-real-'));
after(() => rm(home, { recursive: true, force: true }));

const version = existsSync(tool) ? spawnSync(tool, ['--version'], { encoding: 'utf8', timeout: 20000, env: { ...process.env, HOME: home } }) : null;
const skip = !version ? 'the claude tool of @anthropic-ai/claude-code is not installed'
  : version.status !== 0 ? `the claude tool does not run here: ${(version.stderr || version.error?.message || '').trim()}` : false;

// Every request gets the same short answer, so the tool's own side requests (a title, a quota
// check) can't use up the one that answers the question.
const ANSWER = { claude: { model: 'claude-sonnet-5-5', blocks: [{ text: ['You booked ', 'a flight to Lisbon.'] }], usage: { input_tokens: 40 }, output_tokens: 9 } };

test('the real tool runs the provider\'s arguments against the Anthropic fake', { skip, timeout: 120000 }, async (t) => {
  // The tool refuses an option it doesn't know, so a run that answers took every one of ours.
  const unknown = spawnSync(tool, ['-p', '--no-such-option', 'hi'], { encoding: 'utf8', timeout: 20000, env: { ...process.env, HOME: home } });
  assert.notEqual(unknown.status, 0);
  assert.match(unknown.stderr, /unknown option '--no-such-option'/);
  const fake = await startFake({ answers: Array.from({ length: 20 }, () => ANSWER) });
  const root = await makeDrive();
  const probe = new Probe({
    HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache'), XDG_DATA_HOME: join(home, 'data'),
    ANTHROPIC_BASE_URL: fake.base, ANTHROPIC_API_KEY: 'sk-ant-dummy-0000', DISABLE_AUTOUPDATER: '1',
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
  });
  try {
    const chat = await saveChat(probe, root, [{ role: 'user', text: 'Where am I flying?' }]);
    const asker = { kind: 'claudecode', path: tool, mcp_command: process.env.PEMRIK_EXE, mcp_args: ['mcp', '--drive', root, '--ask', 'personal'] };
    // The list without a model (24 entries) and with "--model" (26).
    for (const model of ['', 'claude-sonnet-5-5']) {
      const seen = fake.requests.length;
      const { answer } = await probe.call({ op: 'reply', drive: root, chat, asker, options: { vaults: ['personal'], model } });
      const asked = fake.requests.slice(seen).filter((r) => r.path.startsWith('/v1/messages'));
      t.diagnostic(`claude ${version.stdout.trim()}, model "${model}": ${JSON.stringify(answer)}`);
      t.diagnostic(`requests: ${JSON.stringify(asked.map((r) => ({ path: r.path, model: r.body?.model, tools: r.body?.tools?.map((x) => x.name) })))}`);
      if (!('ok' in answer) || 'error' in answer.ok) t.diagnostic(`probe stderr: ${probe.stderr}`);
      assert.ok('ok' in answer, answer.error);
      assert.ok(!('error' in answer.ok), answer.ok.error);
      const { reply } = answer.ok;
      assert.equal(reply.provider, 'claudecode');
      assert.deepEqual(reply.parts, [{ type: 'text', text: 'You booked a flight to Lisbon.' }]);
      assert.ok(asked.length > 0);
      const first = asked[0];
      assert.equal(first.headers['x-api-key'], 'sk-ant-dummy-0000');
      if (model) assert.equal(first.body.model, model);
      // The drive's tools only: no built-in tool, the drive's system text.
      const tools = first.body.tools.map((x) => x.name);
      assert.ok(tools.includes('mcp__pemrik__grep'), tools.join());
      for (const builtIn of ['Bash', 'Read', 'Write', 'Edit', 'WebFetch']) assert.ok(!tools.includes(builtIn), tools.join());
      assert.match(JSON.stringify(first.body.system), /They are the only tools you have\./);
    }
  } finally {
    probe.close();
    await fake.close();
  }
});
