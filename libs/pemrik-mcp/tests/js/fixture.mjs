// A small drive in a temporary folder, and the command that serves it to an AI app.
import { mkdtemp, mkdir, writeFile, symlink, readFile } from 'node:fs/promises';
import { rmSync } from 'node:fs';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const settings = `version = 1

[[vault]]
id = "personal"
name = "Personal"

[[vault]]
id = "work"
name = "Work"

[[vault]]
id = "private"
name = "Private"

[[client]]
id = "claude"
name = "Claude"
allow = ["/personal", "/work"]
deny = ["/work/hr"]
notes = "/personal/notes/claude"

[[client]]
id = "reader"
name = "Reader"
allow = ["/work"]
`;

// Temporary folders of this test process, removed when it exits however its tests ended.
const temporaries = [];
process.on('exit', () => {
  for (const folder of temporaries) rmSync(folder, { recursive: true, force: true });
});

export async function temporary(prefix) {
  const folder = await mkdtemp(join(tmpdir(), prefix));
  temporaries.push(folder);
  return folder;
}

export async function makeDrive() {
  const root = await temporary('pemrik-mcp-');
  const outside = await temporary('pemrik-outside-');
  await writeFile(join(outside, 'secret.md'), 'outside the drive\n');
  await mkdir(join(root, '.pemrik'), { recursive: true });
  await writeFile(join(root, '.pemrik', 'config.toml'), settings);
  for (const folder of ['personal/trips', 'work/hr', 'private']) await mkdir(join(root, folder), { recursive: true });
  await writeFile(join(root, 'personal/trips/lisbon.md'), '# Lisbon\n\nBooked the flight to Lisbon for May.\nHotel near the river.\n');
  await writeFile(join(root, 'personal/long.txt'), Array.from({ length: 1000 }, (_, i) => `line ${i + 1}`).join('\n') + '\n');
  await writeFile(join(root, 'work/plan.md'), 'Quarterly plan: hire two people.\n');
  await writeFile(join(root, 'work/hr/salaries.md'), 'flight budget secret\n');
  await writeFile(join(root, 'private/diary.md'), 'flight diary\n');
  await symlink(outside, join(root, 'personal/elsewhere'));
  return { root, outside };
}

export function server(root, client = 'claude') {
  return { command: process.env.PEMRIK_EXE, args: ['mcp', '--drive', root, '--client', client], stderr: 'pipe' };
}

export async function activity(root) {
  const file = join(root, '.pemrik', 'activity.jsonl');
  if (!existsSync(file)) return [];
  return (await readFile(file, 'utf8')).split('\n').filter(Boolean).map((line) => JSON.parse(line));
}
