// The peer of the tool-round benchmark: the official openai client running the agent loop
// against the same fake model, its tool calls made through `pemrik-desktop mcp --ask` with
// the MCP SDK client. Arguments: the fake's base address, the drive, pemrik-desktop. For each
// line on standard input it answers one question and prints the milliseconds it took and the
// number of tool calls made.
import OpenAI from 'openai';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { createInterface } from 'node:readline';

const [base, drive, desktop] = process.argv.slice(2);
const mcp = new Client({ name: 'bench-peer', version: '1.0.0' });
await mcp.connect(new StdioClientTransport({ command: desktop, args: ['mcp', '--drive', drive, '--ask', 'personal'], stderr: 'ignore' }));
const tools = (await mcp.listTools()).tools.map((t) => ({ type: 'function', function: { name: t.name, description: t.description, parameters: t.inputSchema } }));
const openai = new OpenAI({ apiKey: 'bench', baseURL: base, maxRetries: 0 });

for await (const _ of createInterface({ input: process.stdin })) {
  const started = performance.now();
  const messages = [{ role: 'system', content: 'You search the drive.' }, { role: 'user', content: 'Where am I flying?' }];
  let calls = 0;
  for (;;) {
    const completion = await openai.chat.completions
      .stream({ model: 'bench-model', messages, tools, stream_options: { include_usage: true } })
      .finalChatCompletion();
    const message = completion.choices[0].message;
    if (!message.tool_calls?.length) break;
    messages.push({ role: 'assistant', content: message.content ?? '', tool_calls: message.tool_calls });
    for (const call of message.tool_calls) {
      const result = await mcp.callTool({ name: call.function.name, arguments: JSON.parse(call.function.arguments) });
      messages.push({ role: 'tool', tool_call_id: call.id, content: result.content.map((c) => c.text).join('') });
      calls++;
    }
  }
  process.stdout.write(`${performance.now() - started} ${calls}\n`);
}
await mcp.close();
