// The peer of the MCP event stream benchmark: npm eventsource-parser reading the same bytes in
// the same pieces. Named on the command line: the stream file and the file of piece lengths
// (one number a line). For each line on standard input it reads the stream once, decoding
// each piece as it comes, until the event answering request 1, and prints the milliseconds it
// took and the length of the answer's data.
import { createParser } from 'eventsource-parser';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const bytes = readFileSync(process.argv[2]);
const pieces = readFileSync(process.argv[3], 'utf8').trim().split('\n').map(Number);
for await (const _line of createInterface({ input: process.stdin })) {
  let found = 0;
  const parser = createParser({
    onEvent: (event) => {
      if (found || !event.data.includes('"id"')) return;
      const message = JSON.parse(event.data);
      if (message.id === 1 && ('result' in message || 'error' in message)) found = event.data.length;
    },
  });
  const decoder = new TextDecoder();
  const started = performance.now();
  let at = 0;
  for (let i = 0; at < bytes.length && !found; ++i) {
    const length = pieces[i % pieces.length];
    parser.feed(decoder.decode(bytes.subarray(at, at + length), { stream: true }));
    at += length;
  }
  const took = performance.now() - started;
  process.stdout.write(`${took} ${found}\n`);
}
