// Google's OAuth endpoints for the sign-in tests: oauth2-mock-server on 127.0.0.1, which
// checks the PKCE S256 verifier against the challenge. Prints {"port": N} once listening and
// logs every token request as a JSON line in the given file.
//   node fake-google.mjs <mode> <log file>
// Modes: full, partial (Drive left out of the grant), noscope, nothing (no part granted),
// norefresh, noemail, declined.
import { appendFileSync } from 'node:fs';
import { OAuth2Server } from 'oauth2-mock-server';

const [mode, log] = process.argv.slice(2);
const email = 'Ann.Example@Example.COM';
const server = new OAuth2Server();
await server.issuer.keys.generate('RS256');

// The scopes asked for at the consent page, by the code handed out for them.
const asked = new Map();

server.service.on('beforeAuthorizeRedirect', (redirect, req) => {
  const code = redirect.url.searchParams.get('code');
  asked.set(code, String(req.query.scope ?? ''));
  if (mode === 'declined') {
    redirect.url.searchParams.delete('code');
    redirect.url.searchParams.set('error', 'access_denied');
  }
});

server.service.on('beforeTokenSigning', (token, req) => {
  // The ID token is the one made for the client; it carries the account's e-mail.
  if (mode !== 'noemail' && token.payload.aud === req.body.client_id) token.payload.email = email;
});

server.service.on('beforeResponse', (response, req) => {
  appendFileSync(log, JSON.stringify(req.body) + '\n');
  if (response.statusCode !== 200) return;
  const scopes = (asked.get(req.body.code) ?? '').split(' ').filter(Boolean);
  if (mode === 'partial') response.body.scope = scopes.filter((s) => !s.endsWith('/drive.readonly')).join(' ');
  else if (mode === 'nothing') response.body.scope = 'openid email';
  else if (mode === 'noscope') delete response.body.scope;
  else response.body.scope = scopes.join(' ');
  if (mode === 'norefresh') delete response.body.refresh_token;
});

await server.start(0, '127.0.0.1');
const port = server.address().port;
process.stdout.write(JSON.stringify({ port }) + '\n');
process.on('SIGTERM', async () => {
  await server.stop();
  process.exit(0);
});
