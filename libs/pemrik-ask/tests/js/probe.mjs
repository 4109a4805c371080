// The Ask library's test driver as a child process: one request line in, its event lines and
// its answer line out.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtemp, mkdir, writeFile } from 'node:fs/promises';
import { rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export class Probe {
  constructor(env = {}) {
    this.child = spawn(process.env.PEMRIK_ASK_PROBE, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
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
