// OpenAI's sign-in and plan endpoints for the ChatGPT tests, on 127.0.0.1 with node:http and
// node:crypto only: the OpenID configuration and key set, the authorize redirect with dynamic
// registration, the token endpoint (authorization code checked against its PKCE S256
// challenge, refresh), revocation and the plan's model list. Prints {"port": N} once
// listening and appends every request as a JSON line to the log file.
//   node fake-openai.mjs <control file> <log file>
// The control file (JSON, read on every request; absent keys take their defaults) decides:
//   register_as     the client id the callback names (default "client-for-this-computer";
//                   null sends none)
//   authorize_error an OAuth error code the callback carries in place of the code
//   sub, email      the account (default "user-1", "Ann@Example.COM")
//   scope           the granted scope (default "openid profile email offline_access
//                   resource.invoke chatgpt.tokens.use.direct"; null leaves it out)
//   expires_in      seconds (default 3600; null leaves it out)
//   no_refresh      the code exchange sends no refresh token
//   refresh         "ok" (default), or an error code the refresh is refused with at 400, or
//                   "server" for a 500 without a refusal phrase
//   refresh_keeps   the refresh answer leaves out the refresh token, scope and expiry
//   refresh_delay_ms how long a refresh takes
//   unpublished     ID tokens are signed by a key the key set doesn't list
//   revocation      the revocation address in the configuration (default this server's)
//   models          the body of /v1/models
import { createServer } from 'node:http';
import { createHash, generateKeyPairSync, createSign, randomUUID } from 'node:crypto';
import { appendFileSync, existsSync, readFileSync } from 'node:fs';

const [controlFile, log] = process.argv.slice(2);
const published = generateKeyPairSync('rsa', { modulusLength: 2048 });
const unpublished = generateKeyPairSync('rsa', { modulusLength: 2048 });
const codes = new Map();
// Any refresh token not revoked is accepted, so tests can store records of their own.
const revoked = new Set();
let base = '';

const control = () => (existsSync(controlFile) ? JSON.parse(readFileSync(controlFile, 'utf8') || '{}') ?? {} : {});
const pick = (c, key, fallback) => (key in c ? c[key] : fallback);
const b64 = (data) => Buffer.from(data).toString('base64url');

function idToken(claims, key) {
  const header = b64(JSON.stringify({ alg: 'RS256', typ: 'JWT', kid: 'k1' }));
  const payload = b64(JSON.stringify(claims));
  const signer = createSign('RSA-SHA256');
  signer.update(`${header}.${payload}`);
  return `${header}.${payload}.${signer.sign(key.privateKey).toString('base64url')}`;
}

function json(res, status, body) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
  res.end(text);
}

function tokens(c, refresh) {
  const answer = { access_token: `at-${randomUUID()}`, token_type: 'Bearer' };
  const expires = pick(c, 'expires_in', 3600);
  if (expires !== null) answer.expires_in = expires;
  const scope = pick(c, 'scope', 'openid profile email offline_access resource.invoke chatgpt.tokens.use.direct');
  if (scope !== null) answer.scope = scope;
  if (refresh) {
    answer.refresh_token = `rt-${randomUUID()}`;
  }
  return answer;
}

async function handle(req, res, body) {
  const url = new URL(req.url, base);
  const form = Object.fromEntries(new URLSearchParams(body));
  appendFileSync(log, JSON.stringify({ method: req.method, path: url.pathname, url: req.url, query: Object.fromEntries(url.searchParams),
    form, body, authorization: req.headers.authorization ?? null }) + '\n');
  const c = control();
  if (url.pathname === '/.well-known/openid-configuration') {
    return json(res, 200, { issuer: base, authorization_endpoint: `${base}/api/accounts/authorize`,
      token_endpoint: `${base}/api/accounts/oauth/token`, jwks_uri: `${base}/jwks`,
      revocation_endpoint: pick(c, 'revocation', `${base}/revoke`) });
  }
  if (url.pathname === '/jwks') {
    return json(res, 200, { keys: [{ ...published.publicKey.export({ format: 'jwk' }), kid: 'k1', use: 'sig', alg: 'RS256' }] });
  }
  if (url.pathname === '/api/accounts/authorize') {
    const q = url.searchParams;
    const back = new URL(q.get('redirect_uri'));
    back.searchParams.set('state', q.get('state'));
    if (c.authorize_error) {
      back.searchParams.set('error', c.authorize_error);
    } else {
      const code = randomUUID();
      const registered = pick(c, 'register_as', 'client-for-this-computer');
      codes.set(code, { challenge: q.get('code_challenge'), method: q.get('code_challenge_method'), nonce: q.get('nonce'),
        redirect: q.get('redirect_uri'), client: registered ?? q.get('client_id') });
      back.searchParams.set('code', code);
      if (registered !== null) back.searchParams.set('client_id', registered);
    }
    res.writeHead(302, { location: back.toString(), 'content-length': 0 });
    return res.end();
  }
  if (url.pathname === '/api/accounts/oauth/token' && req.method === 'POST') {
    if (form.grant_type === 'authorization_code') {
      const asked = codes.get(form.code);
      codes.delete(form.code);
      const challenge = createHash('sha256').update(form.code_verifier ?? '').digest('base64url');
      if (!asked || asked.method !== 'S256' || asked.challenge !== challenge || asked.redirect !== form.redirect_uri ||
          asked.client !== form.client_id) {
        return json(res, 400, { error: 'invalid_grant', error_description: 'the code or its verifier is wrong' });
      }
      const answer = tokens(c, !c.no_refresh);
      answer.id_token = idToken({ iss: base, aud: form.client_id, sub: pick(c, 'sub', 'user-1'),
        email: pick(c, 'email', 'Ann@Example.COM'), nonce: asked.nonce, iat: Math.floor(Date.now() / 1000),
        exp: Math.floor(Date.now() / 1000) + 3600 }, c.unpublished ? unpublished : published);
      return json(res, 200, answer);
    }
    if (form.grant_type === 'refresh_token') {
      await new Promise((done) => setTimeout(done, c.refresh_delay_ms ?? 0));
      const verdict = c.refresh ?? 'ok';
      if (verdict === 'server') return json(res, 500, { error: { code: 'server_error', message: 'try later' } });
      if (verdict !== 'ok' || revoked.has(form.refresh_token)) {
        return json(res, 400, { error: verdict === 'ok' ? 'invalid_grant' : verdict, error_description: 'refused' });
      }
      const answer = tokens(c, !c.refresh_keeps);
      if (c.refresh_keeps) {
        delete answer.scope;
        delete answer.expires_in;
      }
      return json(res, 200, answer);
    }
    return json(res, 400, { error: 'unsupported_grant_type' });
  }
  if (url.pathname === '/revoke' && req.method === 'POST') {
    revoked.add(form.token);
    return json(res, 200, {});
  }
  if (url.pathname === '/v1/models') {
    const bearer = (req.headers.authorization ?? '').replace(/^Bearer /, '');
    if (!bearer.startsWith('at-')) return json(res, 401, { error: { code: 'invalid_token', message: 'who are you' } });
    return json(res, 200, c.models ?? { models: [{ slug: 'gpt-5', display_name: 'GPT-5' }] });
  }
  return json(res, 404, { error: 'not_found' });
}

const server = createServer((req, res) => {
  let body = '';
  req.on('data', (piece) => { body += piece; });
  req.on('end', () => handle(req, res, body).catch((e) => json(res, 500, { error: String(e) })));
});
server.listen(0, '127.0.0.1', () => {
  base = `http://127.0.0.1:${server.address().port}`;
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.on('SIGTERM', () => process.exit(0));
