// GitHub's recorded answers of @octokit/fixtures served by @octokit/fixtures-server on
// 127.0.0.1, for checking paging against real Link headers. The recordings expect the
// requests of an older client, so their required headers are rewritten to the ones the
// GitHub client sends (Bearer token, its media type); the answers stay as recorded. Loads the
// scenario and prints {"port": N, "url": "<the recorded API's base>"}.
//   node fake-octokit-fixtures.mjs <scenario>
import { createServer } from 'node:http';
import express from 'express';
import fixtures from '@octokit/fixtures';
import fixturesServer from '@octokit/fixtures-server';

const [scenario] = process.argv.slice(2);
const recorded = fixtures.get(`api.github.com/${scenario}`).map((fixture) => ({
  ...fixture,
  reqheaders: {
    ...fixture.reqheaders,
    accept: 'application/vnd.github+json',
    authorization: 'Bearer 0000000000000000000000000000000000000001',
  },
}));

const app = express();
const server = createServer(app);
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const base = `http://127.0.0.1:${server.address().port}`;
app.use(fixturesServer({ fixturesUrl: base, logLevel: 'silent', fixtures: { [scenario]: recorded } }));

const loaded = await fetch(`${base}/fixtures`, {
  method: 'POST',
  headers: { 'content-type': 'application/json' },
  body: JSON.stringify({ scenario }),
});
const { url } = await loaded.json();
process.stdout.write(JSON.stringify({ port: server.address().port, url }) + '\n');
process.on('SIGTERM', () => process.exit(0));
