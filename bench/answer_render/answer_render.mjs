// The answer view's Markdown drawing while an answer streams: a 100 KB answer arriving in
// 10-character pieces, drawn after each piece by the view's cache (which draws again only the
// blocks that changed), beside markdown-it rendering each prefix in full. The sides run in
// turns, one round each in alternating order, and each side's median round makes the ratio.
//
//   node bench/answer_render/answer_render.mjs <folder with this folder's npm packages>
//
// Our renderer is bundled from the front end's source by its own Vite, in production mode,
// so it runs as the window runs it. ROUNDS sets the rounds of each side (3).
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";

const peers = process.argv[2];
if (!peers) throw new Error("usage: node answer_render.mjs <folder with markdown-it installed>");
const ui = resolve(import.meta.dirname, "../../apps/desktop/ui");
const fromUi = createRequire(join(ui, "package.json"));
const fromPeers = createRequire(join(resolve(peers), "package.json"));
const rounds = Number(process.env.ROUNDS ?? 3);
const pieceLength = 10;

// The renderer as a module of its own, React included.
async function bundleRenderer() {
  const { build } = await import(pathToFileURL(fromUi.resolve("vite")).href);
  const { default: react } = await import(pathToFileURL(fromUi.resolve("@vitejs/plugin-react")).href);
  const out = mkdtempSync(join(tmpdir(), "pemrik-answer-render-"));
  await build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    mode: "production",
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    plugins: [react()],
    build: {
      outDir: out,
      emptyOutDir: true,
      target: "es2022",
      lib: { entry: join(ui, "src/screens/ask/markdown.tsx"), formats: ["es"], fileName: () => "markdown.mjs" },
    },
  });
  const module = await import(pathToFileURL(join(out, "markdown.mjs")).href);
  rmSync(out, { recursive: true, force: true });
  return module;
}

// An answer of every kind of block the view draws, about 100 KB.
function answerText() {
  const sections = [];
  let length = 0;
  for (let n = 1; length < 100 * 1024; ++n) {
    const section = `## Trip ${n}

You met **Ana** on *Friday* at \`Lisbon Airport\`; the [booking](https://example.com/b/${n}) and /work/Trips/plan-${n}.md have the details, with ***both*** kinds of stress.

- The flight, with **its seat**
- The hotel, with \`room ${n}\`
  - breakfast *included*
  - late check-out
- The taxi

1. Pack on Thursday
2. Leave at six
3. Call Ana

| Date | Place | Cost |
|:-----|:-----:|-----:|
| 2026-01-${String((n % 28) + 1).padStart(2, "0")} | Lisbon | ${100 + n} |
| 2026-02-${String((n % 28) + 1).padStart(2, "0")} | Porto | ${80 + n} |
| 2026-03-${String((n % 28) + 1).padStart(2, "0")} | Faro | ${60 + n} |

> From the mail of ${n} March:
> the gate **changed** to B${n}.

\`\`\`python
def total(items):
    return sum(item.cost for item in items)  # trip ${n}
\`\`\`

---

`;
    sections.push(section);
    length += section.length;
  }
  return sections.join("");
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const { MarkdownCache } = await bundleRenderer();
const MarkdownIt = fromPeers("markdown-it");
const text = answerText();
const prefixes = [];
for (let end = pieceLength; end < text.length + pieceLength; end += pieceLength) prefixes.push(text.slice(0, end));

const noActions = { openLink: () => undefined, openPath: () => undefined, copy: () => undefined };
const sides = {
  // A fresh cache per answer, as each answer in the view has its own.
  pemrik() {
    const cache = new MarkdownCache(noActions);
    let blocks = 0;
    for (const prefix of prefixes) blocks += cache.draw(prefix).length;
    return blocks;
  },
  "markdown-it"() {
    const md = new MarkdownIt();
    let bytes = 0;
    for (const prefix of prefixes) bytes += md.render(prefix).length;
    return bytes;
  },
};

// Both sides draw something for the whole answer: our last drawing has a block per piece of
// the answer, markdown-it's has its tables.
const lastDrawing = new MarkdownCache(noActions).draw(text);
if (lastDrawing.length < 100) throw new Error(`the renderer drew ${lastDrawing.length} blocks`);
if (!new MarkdownIt().render(text).includes("<table>")) throw new Error("markdown-it drew no table");

const times = { pemrik: [], "markdown-it": [] };
for (let round = 0; round < rounds; ++round) {
  const order = round % 2 ? ["markdown-it", "pemrik"] : ["pemrik", "markdown-it"];
  for (const side of order) {
    const started = performance.now();
    sides[side]();
    times[side].push(performance.now() - started);
  }
}

const ours = median(times.pemrik);
const theirs = median(times["markdown-it"]);
console.log(`answer of ${text.length} characters in ${prefixes.length} pieces of ${pieceLength}, ${rounds} rounds each`);
for (const [side, list] of Object.entries(times)) {
  console.log(`${side.padEnd(12)} median ${median(list).toFixed(0)} ms  (${list.map((t) => t.toFixed(0)).join(", ")} ms)`);
}
console.log(`ratio pemrik / markdown-it: ${(ours / theirs).toFixed(3)} (goal at most 0.5)`);
