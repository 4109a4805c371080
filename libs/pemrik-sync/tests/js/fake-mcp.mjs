// Hosted MCP servers of Notion and Slack on 127.0.0.1 for the MCP client's end-to-end tests,
// made with the MCP SDK: the streamable HTTP transport at /mcp behind bearer authentication,
// the SDK's OAuth router over a test provider (registration, PKCE S256, refresh tokens that
// rotate), and, for Slack, Slack's own token answers from a small express route.
//   node fake-mcp.mjs notion|slack STATE_FOLDER [options as JSON]
// Options: {"decline": true} refuses consent; {"hold": true} never sends the browser back;
// {"grant": "invalid_grant"} refuses the code;
// {"expires_in": N} sets the access tokens' lifetime; {"client_id", "client_secret"} is the
// Slack app; {"port": N} listens there (a restart on the same address). Clients and tokens are kept in STATE_FOLDER/state.json, so a restarted server
// knows them (but not its sessions); every request is a line of STATE_FOLDER/requests.log.
// Prints {"port": N} once listening.
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { mcpAuthRouter } from '@modelcontextprotocol/sdk/server/auth/router.js';
import { requireBearerAuth } from '@modelcontextprotocol/sdk/server/auth/middleware/bearerAuth.js';
import { InvalidGrantError, InvalidTokenError } from '@modelcontextprotocol/sdk/server/auth/errors.js';
import express from 'express';
import { z } from 'zod';
import { createHash, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

const [service, folder, optionsText] = process.argv.slice(2);
const options = optionsText ? JSON.parse(optionsText) : {};
const slack = service === 'slack';
const stateFile = path.join(folder, 'state.json');
const logFile = path.join(folder, 'requests.log');
fs.mkdirSync(folder, { recursive: true });

const state = fs.existsSync(stateFile)
  ? JSON.parse(fs.readFileSync(stateFile, 'utf8'))
  : { clients: {}, codes: {}, access: {}, refresh: {}, counter: 0 };
const save = () => fs.writeFileSync(stateFile, JSON.stringify(state));
const log = (entry) => fs.appendFileSync(logFile, JSON.stringify(entry) + '\n');
const next = (word) => `${word}-${++state.counter}`;

// Tokens are handed out as "access-N" and "refresh-N", so tests can name them.
function issue(clientId, resource) {
  const access = next('access');
  const refresh = next('refresh');
  const lifetime = options.expires_in ?? 3600;
  state.access[access] = { clientId, expiresAt: Math.floor(Date.now() / 1000) + lifetime, resource };
  state.refresh[refresh] = { clientId, resource };
  save();
  return { access, refresh, lifetime };
}

const provider = {
  clientsStore: {
    getClient: async (id) => state.clients[id],
    registerClient: slack
      ? undefined
      : async (client) => {
          const full = { ...client, client_id: next('client'), client_id_issued_at: Math.floor(Date.now() / 1000) };
          state.clients[full.client_id] = full;
          save();
          log({ registration: client });
          return full;
        },
  },
  async authorize(client, params, res) {
    // A user who never finishes: the page stays open and the browser is never sent back.
    if (options.hold) return res.status(200).send('<p>Sign in to continue</p>');
    const target = new URL(params.redirectUri);
    if (options.decline) {
      target.searchParams.set('error', 'access_denied');
    } else {
      const code = next('code');
      state.codes[code] = { clientId: client.client_id, challenge: params.codeChallenge, redirectUri: params.redirectUri };
      save();
      target.searchParams.set('code', code);
    }
    if (params.state) target.searchParams.set('state', params.state);
    res.redirect(302, target.href);
  },
  async challengeForAuthorizationCode(_client, code) {
    const held = state.codes[code];
    if (!held) throw new InvalidGrantError('unknown code');
    return held.challenge;
  },
  async exchangeAuthorizationCode(client, code, _verifier, _redirect, resource) {
    const held = state.codes[code];
    if (!held || options.grant === 'invalid_grant') throw new InvalidGrantError('the code was refused');
    delete state.codes[code];
    const made = issue(client.client_id, resource?.href);
    return { access_token: made.access, token_type: 'Bearer', expires_in: made.lifetime, refresh_token: made.refresh,
             workspace_id: 'W1', workspace_name: 'Acme Notes' };
  },
  async exchangeRefreshToken(client, refreshToken, _scopes, resource) {
    if (!state.refresh[refreshToken]) throw new InvalidGrantError('the refresh token was refused');
    delete state.refresh[refreshToken];
    const made = issue(client.client_id, resource?.href);
    return { access_token: made.access, token_type: 'Bearer', expires_in: made.lifetime, refresh_token: made.refresh };
  },
  async verifyAccessToken(token) {
    const held = state.access[token];
    if (!held) throw new InvalidTokenError('unknown token');
    return { token, clientId: held.clientId, scopes: [], expiresAt: held.expiresAt };
  },
};

const pages = {
  '0123456789abcdef0123456789abcdef': { title: 'Roadmap', text: '# Roadmap\n\nShip the live folders in May.\n' },
};

function tools(server) {
  if (!slack) {
    server.registerTool('notion-search', { inputSchema: { query: z.string(), page_size: z.number().optional() } },
      async ({ query }, extra) => {
        // Progress first, on the request's own event stream.
        await extra.sendNotification({ method: 'notifications/progress',
                                       params: { progressToken: 'search', progress: 1, total: 2 } });
        const results = Object.entries(pages)
          .filter(([, page]) => page.text.toLowerCase().includes(query.toLowerCase()) || page.title.includes(query))
          .map(([id, page]) => ({ id, title: page.title, url: `https://www.notion.so/${id}`,
                                  timestamp: '2025-03-01T10:00:00.000Z' }));
        return { content: [{ type: 'text', text: JSON.stringify({ results }) }] };
      });
    server.registerTool('notion-fetch', { inputSchema: { id: z.string() } }, async ({ id }) => {
      const page = pages[id];
      if (!page) return { content: [{ type: 'text', text: 'object_not_found' }], isError: true };
      return { content: [{ type: 'text', text: JSON.stringify({ title: page.title, text: page.text }) }] };
    });
    server.registerTool('notion-get-users', { inputSchema: { user_id: z.string() } }, async () => ({
      content: [{ type: 'text', text: JSON.stringify({ results: [{ type: 'person', name: 'Ada', email: 'Ada@Example.COM' }] }) }],
    }));
    return;
  }
  const thread = [
    { user_name: 'ada', ts: '1712345678.123456', text: 'Can we ship the live folders?' },
    { user_name: 'bob', ts: '1712345700.000100', text: 'Yes, on Friday.' },
  ];
  server.registerTool('slack_search_public_and_private',
    { inputSchema: { query: z.string(), limit: z.number().optional(), include_context: z.boolean().optional() } },
    async ({ query }) => {
      const messages = thread.filter((m) => m.text.toLowerCase().includes(query.toLowerCase().replaceAll('"', '')))
        .map((m) => ({ channel: { id: 'C0123ABCD', name: '#general' }, ts: m.ts, thread_ts: thread[0].ts,
                       permalink: `https://acme.slack.com/archives/C0123ABCD/p${m.ts.replace('.', '')}` }));
      return { content: [{ type: 'text', text: JSON.stringify({ messages }) }] };
    });
  server.registerTool('slack_read_thread', { inputSchema: { channel_id: z.string(), message_ts: z.string() } },
    async () => ({ content: [{ type: 'text', text: JSON.stringify({ messages: thread }) }] }));
  server.registerTool('slack_read_user_profile', { inputSchema: {} }, async () => ({
    content: [{ type: 'text', text: JSON.stringify({ profile: { email: 'Ada@Acme.example' } }) }],
  }));
}

const app = express();
app.use((req, _res, nextStep) => {
  if (req.path !== '/mcp') log({ path: req.path, method: req.method });
  nextStep();
});
const logMcp = (req, _res, nextStep) => {
  log({ path: '/mcp', message: req.body ?? null, session: req.headers['mcp-session-id'] ?? null,
        version: req.headers['mcp-protocol-version'] ?? null, authorization: req.headers.authorization ?? null });
  nextStep();
};

if (slack) {
  if (options.client_id) {
    state.clients[options.client_id] = {
      client_id: options.client_id, client_secret: options.client_secret,
      redirect_uris: [options.redirect_uri], token_endpoint_auth_method: options.client_secret ? 'client_secret_post' : 'none',
    };
    save();
  }
  // Slack answers its token requests its own way: 200 with "ok", the user's tokens under
  // "authed_user" and the workspace as "team".
  app.post('/token', express.urlencoded({ extended: false }), (req, res) => {
    const form = req.body;
    log({ token: form });
    if (form.grant_type === 'refresh_token') {
      if (!state.refresh[form.refresh_token]) return res.json({ ok: false, error: 'invalid_refresh_token' });
      delete state.refresh[form.refresh_token];
    } else {
      const held = state.codes[form.code];
      const challenge = createHash('sha256').update(form.code_verifier ?? '').digest('base64url');
      if (options.grant === 'invalid_grant') return res.json({ ok: false, error: 'invalid_grant' });
      if (!held || held.challenge !== challenge) return res.json({ ok: false, error: 'invalid_code' });
      delete state.codes[form.code];
    }
    const made = issue(form.client_id, form.resource);
    res.json({ ok: true, app_id: 'A1', authed_user: { id: 'U1', access_token: made.access, refresh_token: made.refresh,
                                                   expires_in: made.lifetime, token_type: 'user' },
               team: { id: 'T0123', name: ' Acme Corp ', domain: 'acme' } });
  });
}

const server = app.listen(options.port ?? 0, '127.0.0.1', () => {
  const { port } = server.address();
  const origin = `http://127.0.0.1:${port}`;
  app.use(mcpAuthRouter({
    provider, issuerUrl: new URL(origin), resourceServerUrl: new URL(`${origin}/mcp`),
    authorizationOptions: { rateLimit: false }, tokenOptions: { rateLimit: false },
    clientRegistrationOptions: { rateLimit: false },
  }));
  const sessions = {};
  const auth = requireBearerAuth({ verifier: provider,
                                   resourceMetadataUrl: `${origin}/.well-known/oauth-protected-resource/mcp` });
  app.post('/mcp', express.json(), logMcp, auth, async (req, res) => {
    const id = req.headers['mcp-session-id'];
    let transport = id ? sessions[id] : undefined;
    if (id && !transport) return res.status(404).json({ jsonrpc: '2.0', error: { code: -32001, message: 'Session not found' }, id: null });
    if (!transport) {
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        enableJsonResponse: slack,
        onsessioninitialized: (made) => { sessions[made] = transport; },
      });
      const mcp = new McpServer({ name: `fake ${service}`, version: '1.0.0' });
      tools(mcp);
      await mcp.connect(transport);
    }
    await transport.handleRequest(req, res, req.body);
  });
  console.log(JSON.stringify({ port }));
});
process.on('SIGTERM', () => process.exit(0));
