// A scripted REST service on 127.0.0.1 for the GitHub and Spotify syncs: it answers each
// request from a route script (a JSON file read again whenever it changes, so a test can
// change the service between runs) and appends every request to a JSON-lines log. A second
// port serves the same script as "another host", for links and raw files that lie outside
// the API. Prints {"port": N, "other": M} once both listen.
//   node fake-scripted.mjs <script.json> <log file>
//
// Script: {"routes": [{"method": "GET", "path": "/user/repos", "query": {"page": "2"},
//   "port": "main"|"other", "answers": [{"status": 200, "headers": {...}, "json": ...,
//   "body": "text", "repeat": {"text": "a", "times": 300000}, "file": "/path/of/raw/bytes"}]}]}
// The first route whose method, path, listed query values and port match answers; its
// answers are used in order and the last one repeats; "queryContains" also asks that the "q"
// value hold that text. "{base}" and "{other}" in header
// values and texts become the two ports' addresses, and "{nextPage}" the request's "page"
// plus one (2 without one), for lists that never end. Unmatched requests get a GitHub-style 404.
import { appendFileSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';

const [scriptFile, logFile] = process.argv.slice(2);
let scriptText = '';
let routes = [];
let used = [];
const bases = {};

function load() {
  const text = readFileSync(scriptFile, 'utf8');
  if (text !== scriptText) {
    scriptText = text;
    routes = JSON.parse(text).routes ?? [];
    used = routes.map(() => 0);
  }
}

function fill(text, url) {
  const page = Number(url?.searchParams.get('page') ?? 1);
  return text.replaceAll('{base}', bases.main).replaceAll('{other}', bases.other)
    .replaceAll('{nextPage}', String(page + 1));
}

function matches(route, req, url, port) {
  if ((route.method ?? 'GET') !== req.method) return false;
  if (route.path !== decodeURIComponent(url.pathname)) return false;
  if ((route.port ?? 'main') !== port) return false;
  if (route.queryContains && !(url.searchParams.get('q') ?? '').includes(route.queryContains)) return false;
  for (const [name, value] of Object.entries(route.query ?? {})) {
    if (value === null ? url.searchParams.has(name) : url.searchParams.get(name) !== value) return false;
  }
  return true;
}

function serve(port) {
  return (req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      load();
      const url = new URL(req.url, bases[port]);
      appendFileSync(
        logFile,
        JSON.stringify({
          port,
          method: req.method,
          path: decodeURIComponent(url.pathname),
          rawPath: url.pathname,
          query: Object.fromEntries(url.searchParams),
          authorization: req.headers.authorization ?? null,
          ifNoneMatch: req.headers['if-none-match'] ?? null,
          accept: req.headers.accept ?? null,
          apiVersion: req.headers['x-github-api-version'] ?? null,
          body: Buffer.concat(chunks).toString('utf8'),
        }) + '\n',
      );
      const index = routes.findIndex((route) => matches(route, req, url, port));
      if (index < 0) {
        res.writeHead(404, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ message: 'Not Found', documentation_url: 'https://docs.github.com/rest' }));
        return;
      }
      const given = routes[index].answers ?? [{ status: 200 }];
      const answers = Array.isArray(given) ? given : [given];
      const answer = answers[Math.min(used[index], answers.length - 1)];
      used[index] += 1;
      const headers = {};
      for (const [name, value] of Object.entries(answer.headers ?? {})) headers[name] = fill(String(value), url);
      let body = '';
      if (answer.json !== undefined) {
        body = fill(JSON.stringify(answer.json), url);
        headers['content-type'] ??= 'application/json; charset=utf-8';
      } else if (answer.repeat) {
        body = answer.repeat.text.repeat(answer.repeat.times);
      } else if (answer.file !== undefined) {
        body = readFileSync(answer.file);
      } else if (answer.body !== undefined) {
        body = fill(answer.body, url);
      }
      res.writeHead(answer.status ?? 200, headers);
      res.end(body);
    });
  };
}

const main = createServer(serve('main'));
const other = createServer(serve('other'));
await new Promise((done) => main.listen(0, '127.0.0.1', done));
await new Promise((done) => other.listen(0, '127.0.0.1', done));
bases.main = `http://127.0.0.1:${main.address().port}`;
bases.other = `http://127.0.0.1:${other.address().port}`;
process.stdout.write(JSON.stringify({ port: main.address().port, other: other.address().port }) + '\n');
process.on('SIGTERM', () => process.exit(0));
