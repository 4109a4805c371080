// A second identity service for the ChatGPT sign-in: oauth2-mock-server on 127.0.0.1, with
// its own PKCE check, ID tokens, key set and revocation. It registers no client (it sends no
// client id back) and its ID tokens carry no e-mail, which its signing hook adds. Prints
// {"port": N} once listening and appends each token and revocation request to the log.
//   node fake-oauth2-mock.mjs <log file>
import { appendFileSync } from 'node:fs';
import { OAuth2Server } from 'oauth2-mock-server';

const [log] = process.argv.slice(2);
const server = new OAuth2Server();
await server.issuer.keys.generate('RS256');

server.service.on('beforeTokenSigning', (token, req) => {
  if (token.payload.aud === req.body.client_id) token.payload.email = 'Ann@Example.COM';
});
server.service.on('beforeResponse', (_response, req) => {
  appendFileSync(log, JSON.stringify({ path: '/token', form: req.body }) + '\n');
});
server.service.on('beforeRevoke', (_response, req) => {
  appendFileSync(log, JSON.stringify({ path: '/revoke' }) + '\n');
});

await server.start(0, '127.0.0.1');
// The issuer the sign-in is told to expect.
server.issuer.url = `http://127.0.0.1:${server.address().port}`;
process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
process.on('SIGTERM', () => process.exit(0));
