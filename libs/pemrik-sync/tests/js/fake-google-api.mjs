// The Google APIs on 127.0.0.1 for the sync tests, on Node's own http: the OAuth token
// refresh and the Gmail API (labels, profile, message listing with its query, one message
// raw, minimal or with metadata, history), paged as Google pages and failing with Google's
// error bodies, and Drive v3 (root, start token, file listing, changes feed, downloads with
// alt=media, exports, the id-and-trashed probe). Prints {"port": N} once listening.
//   node fake-google-api.mjs <scenario.json>
// Drive: "drive": {"root": id, "files": [{id, name, mimeType, parents, modifiedTime, size
// (sent as given, else the body's length for stored files), "file" | "text" (the body, or the
// export body of a Google document) | "synthetic" (that many zero bytes, streamed as the
// client takes them, the connection dropped after "cut_after" bytes when given), trashed}]}. /_control's "drive" order renames, moves,
// trashes, deletes, rewrites or adds files, each a change in the feed; "drive_floor": "now"
// makes every saved page token stale (404). /_index/ serves the downloadable files as a plain
// folder index, for generic HTTP copiers.
// Calendar: "calendar": {"calendars": [{id, summary, summaryOverride}], "events": {calendar id:
// [events as the API writes them]}, "page_size": N}; /_control's "calendar" order cancels,
// changes or adds events ({"cancel": {cal: [ids]}, "change": {cal: {id: fields}}, "add":
// {cal: [events]}}), each a change for the sync tokens; "calendar_floor": "now" makes every
// sync token stale (410).
// People: "people": {"connections": [persons], "page_size": N}; /_control's "people" order
// deletes, changes or adds persons ({"delete": [resourceName], "change": {resourceName:
// fields}, "add": [persons]}), each a change for the sync tokens; "people_floor": "now" makes
// every sync token stale (410).
// The scenario: {"labels": [...], "messages": [{"id", "threadId", "labelIds", "internalDate",
// "file" (RFC 822, beside the scenario) | "text" | "raw" (sent as it is)}], "history_floor": N}.
// /_control (POST JSON) changes the mailbox ("add", "trash", "delete", "relabel", "answer"),
// moves the oldest history point ("history_floor"), slows raw downloads ("raw_delay_ms") and
// scripts answers: "fail" rules {path (a pattern of path and query), after (matching requests
// let through first), times, status, body (sent instead of an error), revoke (the refresh
// token turns invalid_grant), write {file, text}, copy {from, to} (when there is such a file),
// pass (only the side effect)};
// "invalid_grant" revokes at once. GET /_control/log gives every request so far and
// /_control/stats the most raw downloads in flight at once.
import { createServer } from 'node:http';
import { copyFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { inflateRawSync } from 'node:zlib';

const scenarioFile = process.argv[2];
const scenario = JSON.parse(readFileSync(scenarioFile, 'utf8'));
const folder = dirname(scenarioFile);

let historyId = 1000;
// Start points below this are too old: history answers 404.
let historyFloor = scenario.history_floor ?? 0;
const messages = new Map();  // id → message, in the order added
const history = [];          // {id, message}
const labels = scenario.labels ?? [];
const log = [];
let rules = [];              // scripted failures
let revoked = false;
let tokens = 0;
let rawDelay = 0;            // milliseconds each raw download takes
let inflight = 0, mostInflight = 0;

function bytesOf(m) {
  if (m.file) return readFileSync(join(folder, m.file));
  return Buffer.from(m.text ?? '', 'utf8');
}

function add(m) {
  historyId += 1;
  const entry = { ...m, labelIds: m.labelIds ?? ['INBOX'], threadId: m.threadId ?? m.id, historyId };
  messages.set(m.id, entry);
  // The history keeps the labels the message had when it was added.
  history.push({ id: historyId, message: { id: entry.id, threadId: entry.threadId, labelIds: [...entry.labelIds] } });
}
for (const m of scenario.messages ?? []) add(m);
if (scenario.history_floor === undefined) historyFloor = 0;

function googleError(res, code, message, status, reason) {
  send(res, code, { error: { code, message, errors: [{ message, domain: 'global', reason }], status } });
}
const errors = {
  400: ['Invalid value', 'INVALID_ARGUMENT', 'invalid'],
  401: ['Request had invalid authentication credentials.', 'UNAUTHENTICATED', 'authError'],
  403: ['User Rate Limit Exceeded', 'PERMISSION_DENIED', 'userRateLimitExceeded'],
  404: ['Requested entity was not found.', 'NOT_FOUND', 'notFound'],
  429: ['Resource has been exhausted (e.g. check quota).', 'RESOURCE_EXHAUSTED', 'rateLimitExceeded'],
  500: ['Internal error encountered.', 'INTERNAL', 'backendError'],
};
function fail(res, code) {
  const [message, status, reason] = errors[code] ?? ['Backend Error', 'UNKNOWN', 'backendError'];
  googleError(res, code, message, status, reason);
}

function send(res, code, body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(code, { 'Content-Type': 'application/json; charset=UTF-8' });
  res.end(text);
}

function headerOf(raw, name) {
  const head = raw.toString('latin1').split(/\r?\n\r?\n/)[0].replace(/\r?\n[ \t]+/g, ' ');
  for (const line of head.split(/\r?\n/)) {
    const colon = line.indexOf(':');
    if (colon > 0 && line.slice(0, colon).toLowerCase() === name.toLowerCase()) return line.slice(colon + 1).trim();
  }
  return undefined;
}

// Gmail's search, as far as the tests ask it: -in:drafts, after: and before: (Y/M/D, or
// seconds since 1970), rfc822msgid:ID, "quoted words" (found in the message's bytes, any
// case) and {alternatives}, any one of which may match.
function terms(q) {
  const out = [];
  let group = null;
  const re = /\s*(\{|\}|"[^"]*"|[^\s{}"]+)/g;
  for (let m; (m = re.exec(q)) !== null;) {
    const token = m[1];
    if (token === '{') { group = []; continue; }
    if (token === '}') { if (group) out.push({ any: group }); group = null; continue; }
    (group ?? out).push(token);
  }
  return out;
}
function dayOrSeconds(text) {
  if (/^\d+$/.test(text)) return Number(text) * 1000;
  const [y, mo, d] = text.split('/').map(Number);
  return Date.UTC(y, mo - 1, d);
}
function term(m, t) {
  if (typeof t === 'object') return t.any.some((one) => term(m, one));
  if (t === '-in:drafts') return !m.labelIds.includes('DRAFT');
  if (t.startsWith('after:')) return Number(m.internalDate ?? 0) >= dayOrSeconds(t.slice(6));
  if (t.startsWith('before:')) return Number(m.internalDate ?? 0) < dayOrSeconds(t.slice(7));
  if (t.startsWith('rfc822msgid:')) {
    const id = headerOf(bytesOf(m), 'Message-ID') ?? '';
    return id.replace(/^<|>$/g, '') === t.slice(12);
  }
  if (t.startsWith('"') && t.endsWith('"') && t.length >= 2) {
    return bytesOf(m).toString('utf8').toLowerCase().includes(t.slice(1, -1).toLowerCase());
  }
  return false;  // any other operator matches nothing here
}
function matches(m, q) {
  if (!terms(q).every((t) => term(m, t))) return false;
  if (m.gone || m.labelIds.includes('SPAM') || m.labelIds.includes('TRASH')) return false;
  return true;
}

function page(list, query, field) {
  const size = Math.min(Number(query.get('maxResults') ?? 100), 500);
  const start = Number(query.get('pageToken') ?? 0);
  const body = {};
  const slice = list.slice(start, start + size);
  if (slice.length) body[field] = slice;
  if (start + size < list.length) body.nextPageToken = String(start + size);
  return body;
}

function scripted(req, url) {
  const target = url.pathname + url.search;
  for (const rule of rules) {
    if (rule.path && !new RegExp(rule.path).test(target)) continue;
    rule.seen = (rule.seen ?? 0) + 1;
    if (rule.seen <= (rule.after ?? 0)) continue;
    if ((rule.used ?? 0) >= (rule.times ?? 1)) continue;
    rule.used = (rule.used ?? 0) + 1;
    if (rule.revoke) revoked = true;
    if (rule.write) writeFileSync(rule.write.file, rule.write.text);
    if (rule.copy && existsSync(rule.copy.from)) copyFileSync(rule.copy.from, rule.copy.to);
    if (rule.pass) return null;  // only its side effect
    return rule;
  }
  return null;
}

function gmail(req, res, url) {
  const base = '/gmail/v1/users/me';
  const path = url.pathname.slice(base.length);
  const q = url.searchParams;
  if (!/^Bearer fake-access-\d+$/.test(req.headers.authorization ?? '')) return fail(res, 401);
  if (path === '/labels') return send(res, 200, { labels });
  if (path === '/profile') {
    return send(res, 200, { emailAddress: 'ann.example@example.com', messagesTotal: messages.size, historyId: String(historyId) });
  }
  if (path === '/messages') {
    const query = q.get('q') ?? '';
    const listed = [...messages.values()].reverse().filter((m) => matches(m, query));
    const body = page(listed.map((m) => ({ id: m.id, threadId: m.threadId })), q, 'messages');
    body.resultSizeEstimate = listed.length;
    return send(res, 200, body);
  }
  if (path.startsWith('/messages/')) {
    const id = decodeURIComponent(path.slice('/messages/'.length));
    const m = messages.get(id);
    if (!m || m.gone) return fail(res, 404);
    const format = q.get('format') ?? 'full';
    if (m.answer) return send(res, 200, m.answer);  // a scripted answer, sent as it is
    const common = { id: m.id, threadId: m.threadId, labelIds: m.labelIds };
    if (format === 'raw') {
      const raw = m.raw ?? bytesOf(m).toString('base64url');
      const body = { ...common, snippet: '', historyId: String(m.historyId), internalDate: m.internalDate ?? '0', raw };
      inflight += 1;
      mostInflight = Math.max(mostInflight, inflight);
      setTimeout(() => { inflight -= 1; send(res, 200, body); }, rawDelay);
      return;
    }
    if (format === 'minimal') {
      if (q.get('fields') === 'id,labelIds') return send(res, 200, { id: m.id, labelIds: m.labelIds });
      return send(res, 200, { ...common, historyId: String(m.historyId) });
    }
    if (format === 'metadata') {
      const wanted = q.getAll('metadataHeaders').map((h) => h.toLowerCase());
      const raw = bytesOf(m);
      const headers = [];
      for (const name of ['Message-ID', 'Subject', 'From', 'Date']) {
        const value = headerOf(raw, name);
        if (value !== undefined && (wanted.length === 0 || wanted.includes(name.toLowerCase()))) headers.push({ name, value });
      }
      return send(res, 200, { ...common, internalDate: m.internalDate ?? '0', sizeEstimate: raw.length, payload: { headers } });
    }
    return fail(res, 400);
  }
  if (path === '/history') {
    const start = Number(q.get('startHistoryId'));
    if (!Number.isFinite(start) || start < historyFloor) return fail(res, 404);
    const records = history
      .filter((h) => h.id > start)
      .map((h) => ({ id: String(h.id), messages: [{ id: h.message.id, threadId: h.message.threadId }],
        messagesAdded: [{ message: { id: h.message.id, threadId: h.message.threadId, labelIds: h.message.labelIds } }] }));
    const body = page(records, q, 'history');
    body.historyId = String(historyId);
    return send(res, 200, body);
  }
  return fail(res, 404);
}

// Drive: files by id, and the changes feed as a list of changed ids (a token is an index).
const drive = scenario.drive ?? {};
const driveRoot = drive.root ?? 'root-folder';
const driveFiles = new Map();
const driveChanges = [];
let driveFloor = 0;
let driveClock = Date.parse('2024-03-01T10:00:00Z');
const seven = (f) => {
  const out = { id: f.id, name: f.name, mimeType: f.mimeType };
  if (f.parents) out.parents = f.parents;
  if (f.modifiedTime) out.modifiedTime = f.modifiedTime;
  const stored = () => String(f.synthetic ?? bytesOf(f).length);
  const size = f.size ?? (f.mimeType.startsWith('application/vnd.google-apps.') ? undefined : stored());
  if (size !== undefined) out.size = size;
  out.trashed = Boolean(f.trashed);
  return out;
};
function driveChange(id) { driveChanges.push({ fileId: id }); }
function driveTouch(f) { driveClock += 60000; f.modifiedTime = new Date(driveClock).toISOString().replace('.000Z', '.000Z'); }
for (const f of drive.files ?? []) driveFiles.set(f.id, { ...f });

// A large body made as it goes, 1 MiB at a time as the client takes it: never held whole.
function syntheticBody(res, f, type) {
  const total = f.synthetic;
  const until = Math.min(f.cut_after ?? total, total);
  const chunk = Buffer.alloc(1 << 20);
  let sent = 0;
  res.writeHead(200, { 'Content-Type': type, 'Content-Length': String(total) });
  const pump = () => {
    while (sent < until) {
      const n = Math.min(chunk.length, until - sent);
      sent += n;
      const piece = n === chunk.length ? chunk : chunk.subarray(0, n);
      if (sent === until && until < total) return res.write(piece, () => res.socket.destroy());
      if (!res.write(piece)) return res.once('drain', pump);
    }
    res.end();
  };
  pump();
}

// My Drive's downloadable files as a plain folder index for generic HTTP copiers (the Drive
// benchmark's peer): GET /_index/ lists them as links by name, /_index/<name> is the body.
function driveIndex(req, res, url) {
  const listed = [...driveFiles.values()].filter((f) => !f.gone && !f.trashed && !f.mimeType.startsWith('application/vnd.google-apps.'));
  const name = decodeURIComponent(url.pathname.slice('/_index/'.length));
  if (name === '') {
    const links = listed.map((f) => `<a href="${encodeURIComponent(f.name)}">${f.name}</a>`).join('\n');
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    return res.end(`<html><body>\n${links}\n</body></html>\n`);
  }
  const f = listed.find((x) => x.name === name);
  if (!f) return fail(res, 404);
  if (req.method === 'HEAD') {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': String(f.synthetic ?? bytesOf(f).length) });
    return res.end();
  }
  if (f.synthetic !== undefined) return syntheticBody(res, f, 'application/octet-stream');
  res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
  return res.end(bytesOf(f));
}

function driveApi(req, res, url) {
  const base = '/drive/v3';
  const path = url.pathname.slice(base.length);
  const q = url.searchParams;
  if (!/^Bearer fake-access-\d+$/.test(req.headers.authorization ?? '')) return fail(res, 401);
  const size = Math.min(Number(q.get('pageSize') ?? 100), 1000);
  if (path === '/files/root') return send(res, 200, { id: driveRoot });
  if (path === '/changes/startPageToken') return send(res, 200, { kind: 'drive#startPageToken', startPageToken: String(driveChanges.length) });
  if (path === '/files') {
    if (liveQuery(q.get('q'))) return liveFiles(res, q);
    const listed = [...driveFiles.values()].filter((f) => !f.gone && (q.get('q') !== 'trashed = false' || !f.trashed));
    const start = Number(q.get('pageToken') ?? 0);
    const body = { files: listed.slice(start, start + size).map(seven) };
    if (start + size < listed.length) body.nextPageToken = String(start + size);
    return send(res, 200, body);
  }
  if (path === '/changes') {
    const start = Number(q.get('pageToken'));
    if (!Number.isInteger(start) || start < driveFloor || start > driveChanges.length) return fail(res, 404);
    const slice = driveChanges.slice(start, start + size).map((c) => {
      const f = driveFiles.get(c.fileId);
      if (!f || f.gone) return { kind: 'drive#change', fileId: c.fileId, removed: true };
      return { kind: 'drive#change', fileId: c.fileId, removed: false, file: seven(f) };
    });
    const body = { changes: slice };
    if (start + size < driveChanges.length) body.nextPageToken = String(start + size);
    else body.newStartPageToken = String(driveChanges.length);
    return send(res, 200, body);
  }
  const m = /^\/files\/([^/]+)(\/export)?$/.exec(path);
  if (!m) return fail(res, 404);
  const f = driveFiles.get(decodeURIComponent(m[1]));
  if (!f || f.gone) return fail(res, 404);
  const google = f.mimeType.startsWith('application/vnd.google-apps.');
  if (m[2]) {
    if (!google || !q.get('mimeType')) return fail(res, 400);
    if (f.synthetic !== undefined) return syntheticBody(res, f, q.get('mimeType'));
    res.writeHead(200, { 'Content-Type': q.get('mimeType') });
    return res.end(bytesOf(f));
  }
  if (q.get('alt') === 'media') {
    if (google) return fail(res, 403);
    if (f.synthetic !== undefined) return syntheticBody(res, f, 'application/octet-stream');
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    return res.end(bytesOf(f));
  }
  if ((q.get('fields') ?? '').includes('name')) return send(res, 200, liveFile(f));
  return send(res, 200, { id: f.id, trashed: Boolean(f.trashed) });
}

// --- Drive read live: the queries of the live Drive folder ---
// Files may also carry "shared": true (listed by sharedWithMe), "nosize": true (sent without
// a size) and "index" (the words Drive's
// full-text index holds; else the name, the text of a text file or Google document, and the
// words of a stored Office file: docx, pptx and xlsx read from their zip). The scenario's
// "delay_ms" holds every Gmail and Drive answer back that long (benchmarks).
const apiDelay = scenario.delay_ms ?? 0;
const liveQuery = (text) => text !== null && text !== 'trashed = false';
function liveFile(f) {
  const out = seven(f);
  delete out.trashed;
  if (f.nosize) delete out.size;
  out.webViewLink = `https://drive.google.com/file/d/${f.id}/view`;
  return out;
}
function zipTexts(bytes) {
  // The central directory: entry names and where their data lie.
  const texts = [];
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end -= 1;
  if (end < 0) return '';
  let at = bytes.readUInt32LE(end + 16);
  const count = bytes.readUInt16LE(end + 10);
  for (let i = 0; i < count; i += 1) {
    const method = bytes.readUInt16LE(at + 10);
    const size = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extra = bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    at += 46 + nameLength + extra;
    if (!/^(word\/document|ppt\/slides\/slide\d+|xl\/sharedStrings)\.xml$/.test(name)) continue;
    const start = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const data = bytes.subarray(start, start + size);
    texts.push((method === 8 ? inflateRawSync(data) : data).toString('utf8').replace(/<[^>]*>/g, ' '));
  }
  return texts.join(' ');
}
function indexed(f) {
  if (f.index !== undefined) return f.index;
  let body = '';
  if (f.text !== undefined) body = f.text;
  else if (f.file && /\.(docx|pptx|xlsx)$/i.test(f.name)) body = zipTexts(bytesOf(f));
  else if (f.file && /^text\//.test(f.mimeType)) body = bytesOf(f).toString('utf8');
  return `${f.name} ${body}`.toLowerCase();
}
// A small parser of Drive's query language: and, or, parentheses and the four conditions used.
function parseQuery(text) {
  const tokens = text.match(/'(?:\\.|[^'\\])*'|\(|\)|[^\s()']+/g) ?? [];
  let i = 0;
  const word = (t) => t.slice(1, -1).replace(/\\(.)/g, '$1');
  function primary() {
    if (tokens[i] === '(') { i += 1; const e = or(); i += 1; return e; }
    const a = tokens[i], b = tokens[i + 1], c = tokens[i + 2];
    i += 3;
    if (b === 'in' && c === 'parents') { const id = word(a); return (f) => (f.parents ?? []).includes(id); }
    if (a === 'trashed' && b === '=') return (f) => Boolean(f.trashed) === (c === 'true');
    if (a === 'sharedWithMe' && b === '=') return (f) => Boolean(f.shared) === (c === 'true');
    if (a === 'fullText' && b === 'contains') { const w = word(c).toLowerCase(); return (f) => indexed(f).includes(w); }
    throw new Error(`unknown condition ${a} ${b} ${c}`);
  }
  function and() { let e = primary(); while (tokens[i] === 'and') { i += 1; const l = e, r = primary(); e = (f) => l(f) && r(f); } return e; }
  function or() { let e = and(); while (tokens[i] === 'or') { i += 1; const l = e, r = and(); e = (f) => l(f) || r(f); } return e; }
  return or();
}
function liveFiles(res, q) {
  let test;
  try { test = parseQuery(q.get('q')); } catch { return fail(res, 400); }
  const listed = [...driveFiles.values()].filter((f) => !f.gone && test(f));
  const size = Math.min(Number(q.get('pageSize') ?? 100), 1000);
  const start = Number(q.get('pageToken') ?? 0);
  const body = { files: listed.slice(start, start + size).map(liveFile) };
  if (start + size < listed.length) body.nextPageToken = String(start + size);
  return send(res, 200, body);
}
// --- end of Drive read live ---

function driveOrder(order) {
  for (const [id, name] of Object.entries(order.rename ?? {})) {
    const f = driveFiles.get(id);
    if (f) { f.name = name; driveChange(id); }
  }
  for (const [id, parent] of Object.entries(order.move ?? {})) {
    const f = driveFiles.get(id);
    if (f) { f.parents = [parent]; driveChange(id); }
  }
  for (const id of order.trash ?? []) {
    const f = driveFiles.get(id);
    if (f) { f.trashed = true; driveTouch(f); driveChange(id); }
  }
  for (const id of order.delete ?? []) {
    const f = driveFiles.get(id);
    if (f) { f.gone = true; driveChange(id); }
  }
  for (const [id, text] of Object.entries(order.rewrite ?? {})) {
    const f = driveFiles.get(id);
    if (f) { f.text = text; delete f.file; delete f.size; driveTouch(f); driveChange(id); }
  }
  for (const f of order.add ?? []) { driveFiles.set(f.id, { ...f }); driveChange(f.id); }
}

// Calendar: each event carries the change count at which it last changed; a sync token is
// "c{count}" and lists what changed after it.
const cal = scenario.calendar ?? {};
const calendars = cal.calendars ?? [];
const calEvents = new Map();  // calendar id → Map event id → {event, seq}
let calSeq = 1;
let calFloor = 0;
for (const c of calendars) calEvents.set(c.id, new Map());
for (const [id, list] of Object.entries(cal.events ?? {})) {
  if (!calEvents.has(id)) calEvents.set(id, new Map());
  for (const e of list) calEvents.get(id).set(e.id, { event: { ...e }, seq: calSeq });
}

function calendarApi(req, res, url) {
  const path = url.pathname.slice('/calendar/v3'.length);
  const q = url.searchParams;
  if (!/^Bearer fake-access-\d+$/.test(req.headers.authorization ?? '')) return fail(res, 401);
  const size = Math.min(Number(q.get('maxResults') ?? 250), cal.page_size ?? 2500);
  const start = Number(q.get('pageToken') ?? 0);
  if (path === '/users/me/calendarList') {
    const items = calendars.slice(start, start + size).map((c) => ({ kind: 'calendar#calendarListEntry', ...c }));
    const body = { kind: 'calendar#calendarList', items };
    if (start + size < calendars.length) body.nextPageToken = String(start + size);
    return send(res, 200, body);
  }
  const m = /^\/calendars\/([^/]+)\/events$/.exec(path);
  if (!m) return fail(res, 404);
  const events = calEvents.get(decodeURIComponent(m[1]));
  if (!events) return fail(res, 404);
  const token = q.get('syncToken');
  let listed;
  if (token !== null) {
    const since = Number(token.slice(1));
    if (!token.startsWith('c') || !Number.isInteger(since) || since < calFloor) {
      return googleError(res, 410, 'Sync token is no longer valid, a full sync is required.', 'GONE', 'fullSyncRequired');
    }
    listed = [...events.values()].filter((e) => e.seq > since).map((e) => e.event);
  } else {
    listed = [...events.values()].map((e) => e.event).filter((e) => e.status !== 'cancelled');
  }
  const body = { kind: 'calendar#events', items: listed.slice(start, start + size) };
  if (start + size < listed.length) body.nextPageToken = String(start + size);
  else body.nextSyncToken = `c${calSeq}`;
  return send(res, 200, body);
}

function calendarOrder(order) {
  calSeq += 1;
  for (const [c, ids] of Object.entries(order.cancel ?? {})) {
    for (const id of ids) {
      const e = calEvents.get(c)?.get(id);
      if (e) { e.event = { id, status: 'cancelled', ...(e.event.recurringEventId ? { recurringEventId: e.event.recurringEventId } : {}) }; e.seq = calSeq; }
    }
  }
  for (const [c, changes] of Object.entries(order.change ?? {})) {
    for (const [id, fields] of Object.entries(changes)) {
      const e = calEvents.get(c)?.get(id);
      if (e) { e.event = { ...e.event, ...fields }; e.seq = calSeq; }
    }
  }
  for (const [c, list] of Object.entries(order.add ?? {})) {
    for (const e of list) calEvents.get(c)?.set(e.id, { event: { ...e }, seq: calSeq });
  }
}

// People: each person carries the change count at which it last changed; a sync token is
// "p{count}"; an etag changes with every change.
const peopleScenario = scenario.people ?? {};
const people = new Map();
let peopleSeq = 1;
let peopleFloor = 0;
for (const p of peopleScenario.connections ?? []) people.set(p.resourceName, { person: { etag: `e${peopleSeq}-${p.resourceName}`, ...p }, seq: peopleSeq });

function peopleApi(req, res, url) {
  const q = url.searchParams;
  if (!/^Bearer fake-access-\d+$/.test(req.headers.authorization ?? '')) return fail(res, 401);
  if (url.pathname !== '/v1/people/me/connections' || !q.get('personFields')) return fail(res, 400);
  const size = Math.min(Number(q.get('pageSize') ?? 100), peopleScenario.page_size ?? 1000);
  const start = Number(q.get('pageToken') ?? 0);
  const token = q.get('syncToken');
  let listed;
  if (token !== null) {
    const since = Number(token.slice(1));
    if (!token.startsWith('p') || !Number.isInteger(since) || since < peopleFloor) {
      return googleError(res, 410, 'Sync token expired. Please do a full sync.', 'FAILED_PRECONDITION', 'failedPrecondition');
    }
    listed = [...people.values()].filter((p) => p.seq > since).map((p) => p.person);
  } else {
    listed = [...people.values()].filter((p) => !p.person.metadata?.deleted).map((p) => p.person);
  }
  const body = { connections: listed.slice(start, start + size), totalPeople: listed.length };
  if (start + size < listed.length) body.nextPageToken = String(start + size);
  else if (q.get('requestSyncToken') === 'true') body.nextSyncToken = `p${peopleSeq}`;
  return send(res, 200, body);
}

function peopleOrder(order) {
  peopleSeq += 1;
  for (const name of order.delete ?? []) {
    if (people.has(name)) people.set(name, { person: { resourceName: name, etag: `e${peopleSeq}`, metadata: { deleted: true } }, seq: peopleSeq });
  }
  for (const [name, fields] of Object.entries(order.change ?? {})) {
    const p = people.get(name);
    if (p) { p.person = { ...p.person, etag: `e${peopleSeq}-${name}`, ...fields }; p.seq = peopleSeq; }
  }
  for (const p of order.add ?? []) people.set(p.resourceName, { person: { etag: `e${peopleSeq}-${p.resourceName}`, ...p }, seq: peopleSeq });
}

const youtube = scenario.youtube ?? {};

function youtubeApi(req, res, url) {
  const path = url.pathname.slice('/youtube/v3'.length);
  const q = url.searchParams;
  if (!/^Bearer fake-access-\d+$/.test(req.headers.authorization ?? '')) return fail(res, 401);
  if (!q.get('part')) return fail(res, 400);
  let list;
  if (path === '/videos' && q.get('myRating') === 'like') list = youtube.liked ?? [];
  else if (path === '/subscriptions' && q.get('mine') === 'true') list = youtube.subscriptions ?? [];
  else if (path === '/playlists' && q.get('mine') === 'true') list = youtube.playlists ?? [];
  else if (path === '/playlistItems') list = (youtube.items ?? {})[q.get('playlistId')];
  if (!list) return fail(res, 404);
  const size = Math.min(Number(q.get('maxResults') ?? 5), 50);
  const start = Number(q.get('pageToken') ?? 0);
  const body = { kind: 'youtube#listResponse', items: list.slice(start, start + size), pageInfo: { totalResults: list.length, resultsPerPage: size } };
  if (start + size < list.length) body.nextPageToken = String(start + size);
  return send(res, 200, body);
}

function youtubeOrder(order) {
  for (const [id, title] of Object.entries(order.rename ?? {})) {
    const p = (youtube.playlists ?? []).find((x) => x.id === id);
    if (p) p.snippet = { ...p.snippet, title };
  }
}

function control(req, res, body) {
  const order = body ? JSON.parse(body) : {};
  for (const m of order.add ?? []) add(m);
  for (const id of order.trash ?? []) {
    const m = messages.get(id);
    if (m) m.labelIds = [...m.labelIds.filter((l) => l !== 'INBOX'), 'TRASH'];
  }
  for (const id of order.delete ?? []) {
    const m = messages.get(id);
    if (m) m.gone = true;
  }
  for (const [id, ids] of Object.entries(order.relabel ?? {})) {
    const m = messages.get(id);
    if (m) m.labelIds = ids;
  }
  for (const [id, answer] of Object.entries(order.answer ?? {})) {
    const m = messages.get(id);
    if (m) m.answer = answer;
  }
  if (order.fail) rules = rules.concat(order.fail);
  if (order.clear_failures) rules = [];
  if (order.history_floor !== undefined) historyFloor = order.history_floor === 'now' ? historyId + 1 : order.history_floor;
  if (order.invalid_grant !== undefined) revoked = order.invalid_grant;
  if (order.drive) driveOrder(order.drive);
  if (order.calendar) calendarOrder(order.calendar);
  if (order.people) peopleOrder(order.people);
  if (order.youtube) youtubeOrder(order.youtube);
  if (order.people_floor !== undefined) peopleFloor = order.people_floor === 'now' ? peopleSeq + 1 : order.people_floor;
  if (order.calendar_floor !== undefined) calFloor = order.calendar_floor === 'now' ? calSeq + 1 : order.calendar_floor;
  if (order.drive_floor !== undefined) driveFloor = order.drive_floor === 'now' ? driveChanges.length + 1 : order.drive_floor;
  if (order.clear_log) log.length = 0;
  if (order.raw_delay_ms !== undefined) rawDelay = order.raw_delay_ms;
  send(res, 200, { historyId: String(historyId) });
}

const server = createServer((req, res) => {
  let body = '';
  req.setEncoding('utf8');
  req.on('data', (chunk) => { body += chunk; });
  req.on('end', () => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/_control/log') return send(res, 200, log);
    if (url.pathname === '/_control/stats') return send(res, 200, { most_inflight: mostInflight });
    if (url.pathname === '/_control') return control(req, res, body);
    if (url.pathname.startsWith('/_index/')) return driveIndex(req, res, url);
    const rule = scripted(req, url);
    const entry = { method: req.method, path: url.pathname, query: Object.fromEntries(url.searchParams), status: 200 };
    if (url.searchParams.getAll('metadataHeaders').length) entry.query.metadataHeaders = url.searchParams.getAll('metadataHeaders');
    log.push(entry);
    res.on('finish', () => { entry.status = res.statusCode; });
    if (url.pathname === '/token') {
      const form = new URLSearchParams(body);
      entry.grant = form.get('grant_type');
      if (revoked || (rule && rule.invalid_grant)) {
        return send(res, 400, { error: 'invalid_grant', error_description: 'Token has been expired or revoked.' });
      }
      tokens += 1;
      return send(res, 200, { access_token: `fake-access-${tokens}`, expires_in: 3599, token_type: 'Bearer', scope: 'https://www.googleapis.com/auth/gmail.readonly' });
    }
    if (rule && rule.body !== undefined) return send(res, rule.status ?? 200, rule.body);
    if (rule) return fail(res, rule.status ?? 500);
    if (apiDelay) return setTimeout(() => api(req, res, url), apiDelay);
    return api(req, res, url);
  });
});

function api(req, res, url) {
  if (url.pathname.startsWith('/gmail/v1/users/me')) return gmail(req, res, url);
  if (url.pathname.startsWith('/drive/v3/')) return driveApi(req, res, url);
  if (url.pathname.startsWith('/calendar/v3/')) return calendarApi(req, res, url);
  if (url.pathname.startsWith('/v1/people/')) return peopleApi(req, res, url);
  if (url.pathname.startsWith('/youtube/v3/')) return youtubeApi(req, res, url);
  return fail(res, 404);
}

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.on('SIGTERM', () => server.close(() => process.exit(0)));
