// The npm WhatsApp chat parser over one chat file, for the messaging tests and the chat
// benchmark: `node parse_chat.mjs <file>` prints each message as one JSON line, its date as
// the parser's local date and time; `node parse_chat.mjs --time <file> <runs>` parses the file
// that many times and prints the seconds each parse took, one per line.
import fs from 'node:fs';
import * as whatsapp from 'whatsapp-chat-parser';

const pad = (n, width = 2) => String(n).padStart(width, '0');
const local = (d) =>
  `${pad(d.getFullYear(), 4)}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
  `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;

if (process.argv[2] === '--time') {
  const text = fs.readFileSync(process.argv[3], 'utf8');
  const runs = Number(process.argv[4] || 1);
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    const messages = whatsapp.parseString(text);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    console.log(`${seconds} ${messages.length}`);
  }
} else {
  const text = fs.readFileSync(process.argv[2], 'utf8');
  for (const m of whatsapp.parseString(text)) {
    console.log(JSON.stringify({ author: m.author, date: local(m.date) }));
  }
}
