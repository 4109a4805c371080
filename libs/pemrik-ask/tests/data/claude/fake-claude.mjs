#!/usr/bin/env node
// A stand-in for the Claude Code command-line tool. It records how it was started, then acts
// out the scenario named by FAKE_CLAUDE_MODE, printing stream-json lines as the real tool does.
import { spawn } from 'node:child_process';
import { renameSync, writeFileSync } from 'node:fs';

const args = process.argv.slice(2);
const mode = process.env.FAKE_CLAUDE_MODE ?? 'answer';
const out = (value) => process.stdout.write(JSON.stringify(value) + '\n');
const forever = () => setInterval(() => {}, 1000);

if (args[0] === '--version') {
  process.stdout.write('  2.1.0 (Claude Code)\n');
  process.exit(0);
}
if (args[0] === 'auth' && args[1] === 'status') {
  process.stdout.write(process.env.FAKE_CLAUDE_AUTH ?? '{"loggedIn":true}');
  process.exit(0);
}

async function readStdin() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
}

function record(extra) {
  if (!process.env.FAKE_CLAUDE_RECORD) return;
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => k.startsWith('CLAUDE') || k === 'FAKE_CLAUDE_MARK'));
  // Written whole under another name, then moved into place: a test that reads the record
  // while this runs never sees it half written.
  const file = process.env.FAKE_CLAUDE_RECORD;
  writeFileSync(`${file}.part`, JSON.stringify({ args, env, cwd: process.cwd(), pgid: process.pid, ...extra }));
  renameSync(`${file}.part`, file);
}

// The drive's MCP server, started the way the configuration says, spoken to over stdio.
function startServer() {
  const config = JSON.parse(args[args.indexOf('--mcp-config') + 1]);
  const { command, args: serverArgs } = config.mcpServers.pemrik;
  const child = spawn(command, serverArgs, { stdio: ['pipe', 'pipe', 'ignore'] });
  let buffered = '';
  const waiting = new Map();
  child.stdout.on('data', (data) => {
    buffered += data;
    for (let cut; (cut = buffered.indexOf('\n')) >= 0; ) {
      const message = JSON.parse(buffered.slice(0, cut));
      buffered = buffered.slice(cut + 1);
      waiting.get(message.id)?.(message);
    }
  });
  let next = 1;
  const call = (method, params) =>
    new Promise((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id, method, params }) + '\n');
    });
  const notify = (method) => child.stdin.write(JSON.stringify({ jsonrpc: '2.0', method }) + '\n');
  return { child, call, notify };
}

async function main() {
  if (mode === 'flood') {
    // Both outputs filled past a pipe's size before the prompt is read.
    process.stderr.write('e'.repeat(1 << 20));
    for (let i = 0; i < 1024; i++) out({ type: 'noise', pad: 'x'.repeat(1000) });
    const prompt = await readStdin();
    record({ promptLength: Buffer.byteLength(prompt) });
    out({ type: 'assistant', message: { model: 'claude-sonnet-4-5', content: [{ type: 'text', text: `Read ${Buffer.byteLength(prompt)} bytes.` }] } });
    out({ type: 'result', subtype: 'success', is_error: false, result: 'done' });
    return;
  }
  const prompt = await readStdin();
  record({ prompt });
  if (mode === 'init_failed') {
    out({ type: 'system', subtype: 'init', model: 'claude-sonnet-4-5', mcp_servers: [{ name: 'pemrik', status: 'failed' }] });
    forever();
    return;
  }
  if (mode === 'login') {
    out({ type: 'result', subtype: 'success', is_error: true, result: 'Invalid API key · Please run /LOGIN', usage: { input_tokens: 3, output_tokens: 1 } });
    return;
  }
  if (mode === 'no_result') {
    process.stderr.write('  Error: something broke inside\n');
    process.exit(1);
  }
  const server = startServer();
  const init = await server.call('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'fake-claude', version: '1' } });
  server.notify('notifications/initialized');
  out({ type: 'system', subtype: 'init', model: 'claude-sonnet-4-5', mcp_servers: [{ name: 'pemrik', status: init.result ? 'connected' : 'failed' }] });
  if (mode === 'hang') {
    record({ prompt, server: server.child.pid });
    out({ type: 'assistant', message: { content: [{ type: 'text', text: 'Partial thought.' }] } });
    forever();
    return;
  }
  out({ type: 'stream_event', event: { type: 'content_block_delta', delta: { type: 'text_delta', text: 'Let me ' } } });
  const use = { type: 'tool_use', id: 'toolu_1', name: 'mcp__pemrik__grep', input: { pattern: 'Lisbon', path: '/personal' } };
  out({ type: 'assistant', message: { model: 'claude-sonnet-4-5', content: [{ type: 'text', text: 'Let me look.' }, use] } });
  out({ type: 'assistant', message: { model: 'claude-sonnet-4-5', content: [use] } });
  const found = await server.call('tools/call', { name: 'grep', arguments: use.input });
  out({ type: 'user', message: { content: [{ type: 'tool_result', tool_use_id: 'toolu_1', content: found.result.content }] } });
  const line = found.result.content.map((block) => block.text).join('\n');
  const answer = line.includes('lisbon.md') ? 'You booked the flight to Lisbon on 2026-05-12.\n\nSources:\n- /personal/trips/lisbon.md' : 'Not found.';
  out({ type: 'assistant', message: { model: 'claude-sonnet-4-5', content: [{ type: 'text', text: answer }] } });
  out({ type: 'result', subtype: 'success', is_error: false, result: answer, usage: { input_tokens: 10, cache_creation_input_tokens: 5, cache_read_input_tokens: 2, output_tokens: 7 } });
  server.child.kill();
}

main();
