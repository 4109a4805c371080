// The page script of the LinkedIn window. The window injects it into every top-level document
// before LinkedIn's own scripts, wrapped in a function that receives LinkedIn's site address
// (PEMRIK_LINKEDIN_SITE, a JSON string). It reads what LinkedIn's pages show the signed-in
// member, asking the site the way its own pages do, and keeps each answer in a queue that the
// app collects by evaluating `window.__pemrik.take()`. It never calls the app.
'use strict';

const SITE = String(PEMRIK_LINKEDIN_SITE).replace(/\/+$/, '');
// Used when LinkedIn's own page made no usable query in this document.
const KNOWN = {
  conversations: 'messengerConversations.0d5e6781bbee71c3e51c8843c6519f48',
  messages: 'messengerMessages.5846eeb71c981f11e0134cb6626cc314',
};
// Paging variables of a recorded list query that this script sets itself.
const DROPPED = ['syncToken', 'lastUpdatedBefore', 'nextCursor'];
const SIGNED_OUT_PATH = /^\/(login|checkpoint|uas|authwall|signup)/;
const PREPARING = /being prepared|preparing your|in progress|(we.ll|we will) (email|e-mail|notify) you/i;

function failure(kind, detail, status) {
  const error = new Error(detail);
  error.kind = kind;
  error.detail = detail;
  if (status !== undefined) error.status = status;
  return error;
}

// The messaging query an address asked, or null: {kind, id, variables} with the variables'
// raw text as it stood in the address.
function queryOf(address) {
  const id = /[?&]queryId=(messenger(Conversations|Messages)\.[0-9a-f]+)/.exec(String(address));
  if (!id) return null;
  const variables = /[?&]variables=([^&#]*)/.exec(String(address));
  return {
    kind: id[2] === 'Conversations' ? 'conversations' : 'messages',
    id: id[1],
    variables: variables ? variables[1] : '',
  };
}

// Notes the address's messaging query in `seen` once.
function record(seen, address) {
  const query = queryOf(address);
  if (!query) return;
  const list = seen[query.kind];
  if (!list.some((q) => q.id === query.id && q.variables === query.variables))
    list.push({ id: query.id, variables: query.variables });
}

// The JSESSIONID cookie's value without its quotes: LinkedIn's CSRF token.
function csrfToken(cookies) {
  for (const part of String(cookies || '').split(';')) {
    const at = part.indexOf('=');
    if (at < 0 || part.slice(0, at).trim() !== 'JSESSIONID') continue;
    return part.slice(at + 1).trim().replace(/^"|"$/g, '');
  }
  return '';
}

function signedIn(token, path) {
  return token !== '' && !SIGNED_OUT_PATH.test(String(path));
}

// A value inside query variables: LinkedIn reads parentheses, commas and colons as structure.
function encodeValue(value) {
  return encodeURIComponent(String(value)).replace(
    /[!'()*]/g,
    (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase(),
  );
}

// "(a:1,b:(c:2))" → [["a", "1"], ["b", "(c:2)"]].
function splitVariables(text) {
  let rest = String(text);
  if (rest.startsWith('(') && rest.endsWith(')')) rest = rest.slice(1, -1);
  const parts = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < rest.length; i++) {
    const c = rest[i];
    if (c === '(') depth++;
    else if (c === ')') depth--;
    else if (c === ',' && depth <= 0) {
      parts.push(rest.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(rest.slice(start));
  const pairs = [];
  for (const part of parts) {
    const colon = part.indexOf(':');
    if (colon <= 0) continue;
    pairs.push([part.slice(0, colon), part.slice(colon + 1)]);
  }
  return pairs;
}

function elementsOf(answer) {
  const data = answer && typeof answer === 'object' ? answer.data : undefined;
  if (!data || typeof data !== 'object') return [];
  if (Array.isArray(data.elements)) return data.elements;
  for (const key of Object.keys(data)) {
    const member = data[key];
    if (member && typeof member === 'object' && Array.isArray(member.elements)) return member.elements;
  }
  return [];
}

const GRAPHQL = '/voyagerMessagingGraphQL/graphql?queryId=';

function shapeOf(id, names) {
  return id + '(' + names.join(',') + ')';
}

// The ways to ask for the conversation list: recorded queries that page back first, then the
// others, then the fallback; no two of the same shape.
function listWays(seen, mailbox) {
  const recorded = [];
  for (const query of seen.conversations) {
    const vars = splitVariables(query.variables).filter(([name]) => !DROPPED.includes(name));
    if (!vars.some(([name]) => name === 'mailboxUrn')) continue;
    recorded.push({ id: query.id, vars, pagesBack: vars.some(([name]) => name === 'query') });
  }
  const ordered = recorded.filter((w) => w.pagesBack).concat(recorded.filter((w) => !w.pagesBack));
  ordered.push({ id: KNOWN.conversations, vars: [['mailboxUrn', '']], pagesBack: false });
  const ways = [];
  for (const way of ordered) {
    const shape = shapeOf(way.id, way.vars.map(([name]) => name));
    if (ways.some((w) => w.shape === shape)) continue;
    ways.push({
      id: way.id,
      shape,
      pagesBack: way.pagesBack,
      path(before) {
        const parts = way.vars.map(([name, value]) => name + ':' + (name === 'mailboxUrn' ? encodeValue(mailbox) : value));
        if (before !== undefined && before !== null) parts.push('lastUpdatedBefore:' + before);
        return GRAPHQL + way.id + '&variables=(' + parts.join(',') + ')';
      },
    });
  }
  return ways;
}

// The ways to ask for one conversation's newest messages.
function threadWays(seen) {
  const ids = [];
  for (const query of seen.messages) {
    const vars = splitVariables(query.variables);
    if (vars.length === 1 && vars[0][0] === 'conversationUrn' && !ids.includes(query.id)) ids.push(query.id);
  }
  if (!ids.includes(KNOWN.messages)) ids.push(KNOWN.messages);
  return ids.map((id) => ({
    id,
    shape: id + '(conversationUrn)',
    pagesBack: false,
    path(urn) {
      return GRAPHQL + id + '&variables=(conversationUrn:' + encodeValue(urn) + ')';
    },
  }));
}

// Tries the ways in order until one is answered; only a 400 moves on to the next.
async function firstWay(ways, ask, description, wait) {
  const tried = [];
  for (let i = 0; i < ways.length; i++) {
    if (i > 0) await wait(1000);
    tried.push(ways[i].shape);
    try {
      return { answer: await ask(ways[i]), way: ways[i] };
    } catch (error) {
      if (error && error.kind === 'failed' && error.status === 400) continue;
      throw error;
    }
  }
  throw failure('failed', 'LinkedIn answered 400 to ' + description + ', asked as ' + tried.join(' and '));
}

// A request to LinkedIn's API over `fetchFn` with the token of `token()`.
function requester(fetchFn, token, site) {
  return async function request(path, graphql) {
    const response = await fetchFn(site + '/voyager/api' + path, {
      method: 'GET',
      credentials: 'include',
      headers: {
        'csrf-token': token(),
        'x-restli-protocol-version': '2.0.0',
        accept: graphql ? 'application/graphql' : 'application/vnd.linkedin.normalized+json+2.1',
      },
    });
    const status = response.status;
    if (status === 429) throw failure('slow_down', 'LinkedIn answered 429', status);
    if (status === 401 || status === 403) throw failure('signed_out', 'LinkedIn answered ' + status, status);
    if (status < 200 || status > 299) throw failure('failed', 'LinkedIn answered ' + status, status);
    return JSON.parse(await response.text());
  };
}

function activityOf(conversation) {
  const at = conversation && conversation.lastActivityAt;
  return typeof at === 'number' ? at : undefined;
}

// Reads up to `pages` pages of the conversation list from the newest down to `since`, and the
// newest messages of each conversation active after it. `env`: seen, request, wait, push.
async function messagesJob(args, env) {
  const mailbox = String(args && args.mailbox);
  const since = Number(args && args.since) || 0;
  const pages = Number(args && args.pages) || 0;
  if (pages <= 0) return;
  for (let i = 0; i < 20 && (env.seen.conversations.length === 0 || env.seen.messages.length === 0); i++)
    await env.wait(500);
  let lists = listWays(env.seen, mailbox);
  let threads = threadWays(env.seen);
  let before = null;
  for (let page = 0; page < pages; page++) {
    const listed = await firstWay(lists, (way) => env.request(way.path(before), true), 'the conversation list', env.wait);
    lists = [listed.way];
    env.push({ type: 'conversations', json: listed.answer });
    const conversations = elementsOf(listed.answer);
    if (conversations.length === 0) return;
    let old = false;
    let oldest = Infinity;
    for (const conversation of conversations) {
      const at = activityOf(conversation);
      if (at !== undefined) oldest = Math.min(oldest, at);
      if ((at === undefined ? 0 : at) <= since) {
        old = true;
        continue;
      }
      await env.wait(1000);
      const urn = conversation.entityUrn;
      const read = await firstWay(threads, (way) => env.request(way.path(urn), true), "a conversation's messages", env.wait);
      threads = [read.way];
      env.push({ type: 'messages', conversation: urn, json: read.answer });
    }
    if (old || !Number.isFinite(oldest) || !listed.way.pagesBack) return;
    before = oldest;
    await env.wait(1000);
  }
}

async function meJob(env) {
  env.push({ type: 'me', json: await env.request('/me', false) });
}

function detailOf(error) {
  if (error && typeof error.detail === 'string') return error.detail;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// The job runner: one job at a time; its events end with "done".
function jobs(queue) {
  let running = false;
  return {
    running: () => running,
    start(work) {
      if (running) return false;
      running = true;
      Promise.resolve()
        .then(work)
        .then(
          () => {},
          (error) => queue.push({ type: 'error', kind: (error && error.kind) || 'failed', detail: detailOf(error) }),
        )
        .then(() => {
          queue.push({ type: 'done' });
          running = false;
        });
      return true;
    },
  };
}

// The download page's state from its controls' labels and its text: {state, index} with the
// index of the ready control.
function archiveState(labels, text) {
  const lower = labels.map((label) => String(label).trim().toLowerCase());
  let index = lower.indexOf('download archive');
  if (index < 0) index = lower.findIndex((label) => label.includes('download archive'));
  if (index >= 0) return { state: 'ready', index };
  if (PREPARING.test(String(text))) return { state: 'preparing', index: -1 };
  if (lower.some((label) => label.includes('request archive'))) return { state: 'can_request', index: -1 };
  return { state: 'unknown', index: -1 };
}

const helpers = {
  SITE,
  KNOWN,
  queryOf,
  record,
  csrfToken,
  signedIn,
  encodeValue,
  splitVariables,
  elementsOf,
  listWays,
  threadWays,
  firstWay,
  requester,
  messagesJob,
  meJob,
  jobs,
  archiveState,
};

// The tests load this text with a `module` to learn the helpers; the window passes none.
if (typeof module === 'object' && module !== null) {
  module.exports = helpers;
  return;
}

// Start-up: only the top frame, only once.
if (window.top !== window || '__pemrik' in window) return;

const seen = { conversations: [], messages: [] };
try {
  performance.setResourceTimingBufferSize(5000);
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) record(seen, entry.name);
  }).observe({ type: 'resource', buffered: true });
} catch (_) {
  // Without resource timing the fallback queries are used.
}

const queue = [];
const runner = jobs(queue);
const env = {
  seen,
  request: requester(window.fetch.bind(window), () => csrfToken(document.cookie), SITE),
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  push: (event) => queue.push(event),
};

function documents(root, out) {
  out.push(root);
  for (const frame of root.querySelectorAll('iframe, frame')) {
    let inner = null;
    try {
      inner = frame.contentDocument;
    } catch (_) {
      inner = null;
    }
    if (inner) documents(inner, out);
  }
  return out;
}

function archive(download) {
  const docs = documents(document, []);
  const controls = [];
  for (const doc of docs) for (const element of doc.querySelectorAll('button, a')) controls.push(element);
  const labels = controls.map((element) => (element.innerText || element.textContent || '').trim());
  const text = docs.map((doc) => (doc.body ? doc.body.innerText || '' : '')).join('\n');
  const found = archiveState(labels, text);
  if (found.state === 'ready' && download === true) controls[found.index].click();
  return { state: found.state };
}

Object.defineProperty(window, '__pemrik', {
  value: Object.freeze({
    state: () => ({
      url: location.href,
      loaded: document.readyState === 'complete',
      signedIn: signedIn(csrfToken(document.cookie), location.pathname),
    }),
    me: () => runner.start(() => meJob(env)),
    messages: (args) => runner.start(() => messagesJob(args, env)),
    archive,
    take: () => ({ events: queue.splice(0, queue.length), running: runner.running() }),
  }),
  writable: false,
  configurable: false,
  enumerable: false,
});
