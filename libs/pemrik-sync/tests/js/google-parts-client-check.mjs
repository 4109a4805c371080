// Google's own Node clients for Drive, Calendar, People and YouTube, pointed at the Google
// fake, page through each of its lists once: what the fake answers is what those clients
// read, field for field.
//   node google-parts-client-check.mjs
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import assert from 'node:assert/strict';
import { drive, auth } from '@googleapis/drive';
import { calendar } from '@googleapis/calendar';
import { people } from '@googleapis/people';
import { youtube } from '@googleapis/youtube';

const folder = mkdtempSync(join(tmpdir(), 'google-parts-client-'));
const files = [{ id: 'doc', name: 'Notes', mimeType: 'application/vnd.google-apps.document', parents: ['root-folder'], text: 'exported' }];
for (let i = 0; i < 1500; i += 1) {
  files.push({ id: `f${i}`, name: `f${i}.txt`, mimeType: 'text/plain', parents: ['root-folder'], modifiedTime: '2024-02-03T04:05:06.000Z', text: `body ${i}` });
}
const events = [];
for (let i = 0; i < 5; i += 1) events.push({ id: `e${i}`, summary: `Event ${i}`, start: { dateTime: '2025-03-10T10:00:00Z' } });
const connections = [];
for (let i = 0; i < 250; i += 1) connections.push({ resourceName: `people/c${i}`, names: [{ displayName: `P ${i}` }] });
const liked = [];
for (let i = 0; i < 60; i += 1) liked.push({ id: `v${i}`, snippet: { title: `Song ${i}` } });
writeFileSync(join(folder, 'scenario.json'), JSON.stringify({
  drive: { root: 'root-folder', files },
  calendar: { page_size: 2, calendars: [{ id: 'cal@example.com', summary: 'Family' }], events: { 'cal@example.com': events } },
  people: { page_size: 100, connections },
  youtube: { liked, playlists: [{ id: 'PL1', snippet: { title: 'Mix' } }], items: { PL1: [{ contentDetails: { videoId: 'a' } }] } },
}));
const fake = spawn(process.execPath, [new URL('./fake-google-api.mjs', import.meta.url).pathname, join(folder, 'scenario.json')],
  { stdio: ['ignore', 'pipe', 'inherit'] });

async function pages(list, read) {
  const out = [];
  let pageToken;
  let count = 0;
  let last;
  do {
    last = (await list(pageToken)).data;
    count += 1;
    out.push(...read(last));
    pageToken = last.nextPageToken;
  } while (pageToken);
  return { items: out, pages: count, last };
}

try {
  const first = await new Promise((resolve) => createInterface({ input: fake.stdout }).once('line', resolve));
  const { port } = JSON.parse(first);
  const signedIn = new auth.OAuth2();
  signedIn.setCredentials({ access_token: 'fake-access-1', expiry_date: Date.now() + 3600_000 });
  const options = { auth: signedIn, rootUrl: `http://127.0.0.1:${port}/` };

  const d = drive({ version: 'v3', ...options });
  assert.equal((await d.files.get({ fileId: 'root', fields: 'id' })).data.id, 'root-folder');
  const start = (await d.changes.getStartPageToken({})).data.startPageToken;
  const fields = 'id,name,mimeType,parents,modifiedTime,size,trashed';
  const listed = await pages((pageToken) => d.files.list({ q: 'trashed = false', fields: `nextPageToken,files(${fields})`, pageSize: 1000, spaces: 'drive', pageToken }), (p) => p.files);
  assert.equal(listed.pages, 2);
  assert.equal(listed.items.length, 1501);
  assert.equal(listed.items[1].size, '6');
  const body = await d.files.get({ fileId: 'f7', alt: 'media' }, { responseType: 'text' });
  assert.equal(body.data, 'body 7');
  const exported = await d.files.export({ fileId: 'doc', mimeType: 'application/pdf' }, { responseType: 'text' });
  assert.equal(exported.data, 'exported');
  const changes = await pages((pageToken) => d.changes.list({ pageToken: pageToken ?? start, pageSize: 1000, spaces: 'drive' }), (p) => p.changes);
  assert.equal(changes.items.length, 0);
  assert.equal(changes.last.newStartPageToken, start);

  const c = calendar({ version: 'v3', ...options });
  const cals = await pages((pageToken) => c.calendarList.list({ maxResults: 250, pageToken }), (p) => p.items);
  assert.deepEqual(cals.items.map((x) => x.summary), ['Family']);
  const evs = await pages((pageToken) => c.events.list({ calendarId: 'cal@example.com', singleEvents: true, maxResults: 2500, pageToken }), (p) => p.items);
  assert.equal(evs.pages, 3);
  assert.equal(evs.items.length, 5);
  assert.ok(evs.last.nextSyncToken);
  await assert.rejects(c.events.list({ calendarId: 'cal@example.com', syncToken: 'stale' }), (e) => e.code === 410 || e.status === 410);

  const p = people({ version: 'v1', ...options });
  const persons = await pages((pageToken) => p.people.connections.list({ resourceName: 'people/me', personFields: 'names', pageSize: 1000, requestSyncToken: true, pageToken }), (x) => x.connections);
  assert.equal(persons.pages, 3);
  assert.equal(persons.items.length, 250);
  assert.ok(persons.last.nextSyncToken);

  const y = youtube({ version: 'v3', ...options });
  const likes = await pages((pageToken) => y.videos.list({ part: ['snippet'], myRating: 'like', maxResults: 50, pageToken }), (x) => x.items);
  assert.equal(likes.pages, 2);
  assert.equal(likes.items.length, 60);
  const lists = await pages((pageToken) => y.playlists.list({ part: ['snippet', 'contentDetails'], mine: true, maxResults: 50, pageToken }), (x) => x.items);
  assert.deepEqual(lists.items.map((x) => x.snippet.title), ['Mix']);
  const items = await y.playlistItems.list({ part: ['snippet', 'contentDetails'], playlistId: 'PL1', maxResults: 50 });
  assert.equal(items.data.items[0].contentDetails.videoId, 'a');
  console.log('google parts client check: ok');
} finally {
  fake.kill('SIGTERM');
  rmSync(folder, { recursive: true, force: true });
}
