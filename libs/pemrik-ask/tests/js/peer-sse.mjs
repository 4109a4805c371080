// The peer of the stream-reading benchmark: npm eventsource-parser reading the same bytes.
// Reads the stream from the file named on the command line; for each line on standard input
// ("whole" or a piece size in bytes) it parses the whole stream once and prints the
// milliseconds it took and the data bytes it saw.
import { createParser } from 'eventsource-parser';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const stream = readFileSync(process.argv[2], 'utf8');
for await (const line of createInterface({ input: process.stdin })) {
  let seen = 0;
  const parser = createParser({ onEvent: (event) => { seen += event.data.length; } });
  const piece = line.trim() === 'whole' ? stream.length : Number(line);
  const started = performance.now();
  for (let at = 0; at < stream.length; at += piece) parser.feed(stream.slice(at, at + piece));
  const took = performance.now() - started;
  process.stdout.write(`${took} ${seen}\n`);
}
