// The npm MCP SDK's own client, as AI apps built on it speak to a server: it starts the server
// with the SDK's stdio transport, connects, and then makes tool calls one at a time when
// bench_mcp_stdio asks. Each line on standard input is a JSON order {"tool", "arguments",
// "seconds"}; the answer is one line {"calls", "seconds"}: how many calls (each awaited, its
// result checked by the SDK as usual) were made in about that many seconds.
//
//   node mcp_sdk_client.mjs <the npm project's node_modules folder> <server command> [<argument>...]
import { createInterface } from 'node:readline';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, command, ...args] = process.argv.slice(2);
const sdk = (file) => import(pathToFileURL(join(modules, '@modelcontextprotocol/sdk/dist/esm', file)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const client = new Client({ name: 'bench', version: '1' });
await client.connect(new StdioClientTransport({ command, args, stderr: 'ignore' }));
await client.listTools();

const orders = createInterface({ input: process.stdin });
for await (const line of orders) {
  const order = JSON.parse(line);
  const call = async () => {
    const result = await client.callTool({ name: order.tool, arguments: order.arguments });
    if (result.isError) throw new Error(`${order.tool} failed: ${JSON.stringify(result.content)}`);
  };
  await call(); // once outside the timing: the call works on this server
  const start = process.hrtime.bigint();
  const until = start + BigInt(Math.round(order.seconds * 1e9));
  let calls = 0;
  let now = start;
  while (now < until) {
    await call();
    ++calls;
    now = process.hrtime.bigint();
  }
  process.stdout.write(JSON.stringify({ calls, seconds: Number(now - start) / 1e9 }) + '\n');
}
await client.close();
