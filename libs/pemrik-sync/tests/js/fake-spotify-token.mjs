// Spotify's token address for the Spotify sync: oauth2-mock-server on 127.0.0.1 at /token.
// Each refresh is logged with its form; the refresh token R1 is rotated to R2, REVOKED is
// refused as invalid_grant, SLOW is answered 1.5 seconds late and rotated to R3 (so a test can
// disconnect the account meanwhile), and any other is handed back unchanged. Prints {"port": N}.
//   node fake-spotify-token.mjs <log file>
import { appendFileSync } from 'node:fs';
import { OAuth2Server } from 'oauth2-mock-server';

const [log] = process.argv.slice(2);
const server = new OAuth2Server();
await server.issuer.keys.generate('RS256');

server.service.on('beforeResponse', (response, req) => {
  appendFileSync(log, JSON.stringify({ path: '/token', form: req.body }) + '\n');
  const given = req.body.refresh_token;
  if (given === 'REVOKED') {
    response.statusCode = 400;
    response.body = { error: 'invalid_grant', error_description: 'Refresh token revoked' };
    return;
  }
  if (given === 'SLOW') {
    // The hook cannot wait asynchronously, so the answer is held back by spinning.
    const until = Date.now() + 1500;
    while (Date.now() < until);
    response.body.refresh_token = 'R3';
    return;
  }
  response.body.refresh_token = given === 'R1' ? 'R2' : given;
});

await server.start(0, '127.0.0.1');
process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
process.on('SIGTERM', () => process.exit(0));
