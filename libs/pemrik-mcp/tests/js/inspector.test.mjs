// The MCP Inspector's command-line mode, a second real client, lists the tools and calls one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { join } from 'node:path';
import { makeDrive, server, temporary } from './fixture.mjs';

const run = promisify(execFile);

async function inspect(root, ...method) {
  const catalog = join(await temporary('pemrik-inspector-'), 'mcp.json');
  const { command, args } = server(root);
  const { stdout } = await run('node_modules/.bin/mcp-inspector',
    ['--cli', ...method, '--', command, ...args],
    { env: { ...process.env, MCP_CATALOG_PATH: catalog, HOME: join(catalog, '..') }, timeout: 60000 });
  return JSON.parse(stdout);
}

test('the inspector lists the tools of pemrik-desktop mcp', async () => {
  const { root } = await makeDrive();
  const listed = await inspect(root, '--method', 'tools/list');
  assert.equal(listed.tools.length, 11);
  assert.ok(listed.tools.some((tool) => tool.name === 'get_permissions'));
});

test('the inspector calls get_permissions', async () => {
  const { root } = await makeDrive();
  const called = await inspect(root, '--method', 'tools/call', '--tool-name', 'get_permissions');
  assert.equal(called.isError, false, JSON.stringify(called));
  assert.match(called.content[0].text, /^Claude can see:\n  \/personal\n  \/work\nexcept:\n  \/work\/hr/);
});
