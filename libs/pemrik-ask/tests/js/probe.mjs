// The Ask library's test driver as a child process: one request line in, its event lines and
// its answer line out.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtemp, mkdir, writeFile, readFile } from 'node:fs/promises';
import { rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export class Probe {
  constructor(env = {}) {
    this.child = spawn(process.env.PEMRIK_ASK_PROBE, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'pipe'] });
    // Kept for the tests that look for secrets in it, and shown as it comes.
    this.stderr = '';
    this.child.stderr.on('data', (chunk) => { this.stderr += chunk; process.stderr.write(chunk); });
    this.lines = createInterface({ input: this.child.stdout });
    this.waiting = [];
    this.events = [];
    this.lines.on('line', (line) => {
      const value = JSON.parse(line);
      if (value.event) { this.events.push(value); return; }
      this.waiting.shift()({ answer: value, events: this.events.splice(0) });
    });
  }
  // Sends one request (or an array run at once); gives the answer and the events before it.
  call(request) {
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      this.child.stdin.write(JSON.stringify(request) + '\n');
    });
  }
  async ok(request) {
    const { answer } = await this.call(request);
    if (!('ok' in answer)) throw new Error(`${request.op}: ${answer.error}`);
    return answer.ok;
  }
  // The most memory the probe has held so far, in bytes.
  async peakMemory() {
    return this.#status('VmHWM');
  }
  // The memory a step made the probe hold, in bytes: its peak once the step is done. Under
  // AddressSanitizer, whose shadow memory, quarantine and larger program hold some 200 MB
  // beside the probe's own, it is that peak less what the probe held just before the step.
  async memoryOf(step) {
    const before = await this.#status('VmRSS');
    const result = await step();
    const peak = await this.peakMemory();
    const maps = await readFile(`/proc/${this.child.pid}/maps`, 'utf8');
    return { result, held: maps.includes('/libasan.so') ? peak - before : peak };
  }
  async #status(field) {
    const status = await readFile(`/proc/${this.child.pid}/status`, 'utf8');
    return Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)[1]) * 1024;
  }
  close() { this.child.stdin.end(); }
}

// Drives made by a test file, with the data folders named after them, go when its process ends.
const made = [];
process.on('exit', () => { for (const folder of made) rmSync(folder, { recursive: true, force: true }); });

// A drive with the vaults personal, work and persona, some text to search, and its settings.
export async function makeDrive({ persona = true } = {}) {
  const root = await mkdtemp(join(tmpdir(), 'pemrik-ask-'));
  made.push(root, `${root}-data`);
  const vaults = ['personal', 'work', ...(persona ? ['persona'] : [])];
  await mkdir(join(root, '.pemrik'), { recursive: true });
  await writeFile(join(root, '.pemrik', 'config.toml'),
    'version = 1\n' + vaults.map((id) => `\n[[vault]]\nid = "${id}"\nname = "${id}"\n`).join(''));
  for (const id of vaults) await mkdir(join(root, id), { recursive: true });
  await writeFile(join(root, 'personal', 'trip.md'), '# Lisbon\n\nBooked the flight to Lisbon.\n');
  await writeFile(join(root, 'work', 'plan.md'), 'Quarterly plan: hire two people.\n');
  if (persona) await writeFile(join(root, 'persona', 'about-me.md'), 'I live in Porto.\n');
  return root;
}

// Stores a chat in the drive through the probe: one thread of messages, oldest first, each
// {role, text} or {role, parts}; the last one is the chat's current message. Gives its id.
export async function saveChat(probe, root, messages, id = `chat-${Math.random().toString(16).slice(2, 10)}`) {
  const at = '2026-05-01T10:00:00+00:00';
  const stored = messages.map((message, i) => ({
    id: `m${i + 1}`,
    parent: i ? `m${i}` : null,
    role: message.role,
    parts: message.parts ?? [{ type: 'text', text: message.text }],
    at,
    ...(message.failed ? { failed: true } : {}),
  }));
  await probe.ok({ op: 'chats.save', drive: root,
    chat: { id, title: 'Chat', created: at, updated: at, current: stored.at(-1)?.id ?? null, messages: stored } });
  return id;
}
