// Google's own Node client for Gmail, pointed at the Gmail fake, pages through its mailbox
// and history once: what the fake answers is what that client reads, field for field.
//   node gmail-client-check.mjs
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { gmail, auth } from '@googleapis/gmail';

const folder = mkdtempSync(join(tmpdir(), 'gmail-client-'));
const messages = [];
for (let i = 0; i < 1200; i += 1) {
  messages.push({ id: `m${i}`, threadId: `t${i % 400}`, labelIds: ['INBOX'], internalDate: String(1704099600000 + i),
    text: `Message-ID: <m${i}@example.org>\r\nSubject: number ${i}\r\n\r\nbody ${i}\r\n` });
}
writeFileSync(join(folder, 'scenario.json'), JSON.stringify({ labels: [{ id: 'INBOX', name: 'INBOX', type: 'system' }], messages }));
const fake = spawn(process.execPath, [new URL('./fake-google-api.mjs', import.meta.url).pathname, join(folder, 'scenario.json')],
  { stdio: ['ignore', 'pipe', 'inherit'] });
try {
  const first = await new Promise((resolve) => createInterface({ input: fake.stdout }).once('line', resolve));
  const { port } = JSON.parse(first);
  const signedIn = new auth.OAuth2();
  signedIn.setCredentials({ access_token: 'fake-access-1', expiry_date: Date.now() + 3600_000 });
  const client = gmail({ version: 'v1', auth: signedIn, rootUrl: `http://127.0.0.1:${port}/` });

  const labels = await client.users.labels.list({ userId: 'me' });
  assert.deepEqual(labels.data.labels.map((l) => [l.id, l.name]), [['INBOX', 'INBOX']]);
  const profile = await client.users.getProfile({ userId: 'me' });
  assert.equal(profile.data.historyId, '2200');

  const ids = [];
  let pageToken;
  let pages = 0;
  do {
    const page = await client.users.messages.list({ userId: 'me', maxResults: 500, q: '-in:drafts', pageToken });
    pages += 1;
    ids.push(...page.data.messages.map((m) => m.id));
    assert.equal(page.data.resultSizeEstimate, 1200);
    pageToken = page.data.nextPageToken ?? undefined;
  } while (pageToken);
  assert.equal(pages, 3);
  assert.equal(new Set(ids).size, 1200);

  const raw = await client.users.messages.get({ userId: 'me', id: 'm7', format: 'raw' });
  assert.equal(raw.data.threadId, 't7');
  assert.match(Buffer.from(raw.data.raw, 'base64url').toString(), /^Message-ID: <m7@example\.org>/);
  const minimal = await client.users.messages.get({ userId: 'me', id: 'm7', format: 'minimal', fields: 'id,labelIds' });
  assert.deepEqual(minimal.data, { id: 'm7', labelIds: ['INBOX'] });
  const metadata = await client.users.messages.get({ userId: 'me', id: 'm7', format: 'metadata', metadataHeaders: ['Message-ID'] });
  assert.deepEqual(metadata.data.payload.headers, [{ name: 'Message-ID', value: '<m7@example.org>' }]);

  let added = 0;
  pageToken = undefined;
  pages = 0;
  do {
    const page = await client.users.history.list({ userId: 'me', startHistoryId: '1000', historyTypes: ['messageAdded'], maxResults: 500, pageToken });
    pages += 1;
    for (const record of page.data.history) added += record.messagesAdded.filter((a) => a.message.id).length;
    assert.equal(page.data.historyId, '2200');
    pageToken = page.data.nextPageToken ?? undefined;
  } while (pageToken);
  assert.equal(pages, 3);
  assert.equal(added, 1200);

  // Google's error body, as the client reads it.
  await assert.rejects(client.users.messages.get({ userId: 'me', id: 'nope', format: 'raw' }),
    (e) => e.status === 404 && e.response.data.error.errors[0].reason === 'notFound' && e.message === 'Requested entity was not found.');
  console.log('ok');
} finally {
  fake.kill('SIGTERM');
  rmSync(folder, { recursive: true, force: true });
}
