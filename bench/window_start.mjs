// Start-to-first-screen time of the Pemrik window beside MiniBrowser showing a static copy of
// the same screen, both started through the same WebKitWebDriver, in ten rounds of one start
// each, the order turning each round, compared by their medians (printed with their quartiles
// and the load); and the command bridge's round trips for one inline and one task command.
//
//   xvfb-run -a node bench/window_start.mjs <pemrik-desktop> <the front end's build folder>
//
// RUNS=N in the environment sets the rounds.
//
// The first screen is the Drive screen of a prepared drive with its sidebar drawn.
import { cpSync, mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { makeHome, until, withWindow } from "../apps/desktop/ui/e2e/window.mjs";

const [exe, dist] = process.argv.slice(2);
if (!exe || !dist) throw new Error("usage: node bench/window_start.mjs <pemrik-desktop> <ui dist folder>");
const miniBrowser = process.env.MINIBROWSER ?? "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const runs = Number(process.env.RUNS ?? 10);
const firstScreen = "return !!document.querySelector('#main-sidebar [aria-current=page]') && document.querySelectorAll('#main-sidebar [data-vault-icon]').length >= 2";

const home = makeHome();
const drive = home.env.PEMRIK_DRIVE;
mkdirSync(join(drive, ".pemrik"), { recursive: true });
mkdirSync(join(drive, "personal"), { recursive: true });
writeFileSync(join(drive, "personal", "notes.md"), "# Notes\n");
writeFileSync(join(drive, ".pemrik", "config.toml"), 'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n');

async function shown(driver) {
  await until(() => driver.executeScript(firstScreen), 20000, "the first screen");
}

// The static copy: the drawn page without its script, beside the same stylesheet and fonts.
const copy = join(home.home, "static");
await withWindow(home, async (driver) => {
  await shown(driver);
  await new Promise((r) => setTimeout(r, 500));
  const html = await driver.executeScript(
    "const page = document.documentElement.cloneNode(true); page.querySelectorAll('script').forEach((s) => s.remove()); return '<!doctype html>' + page.outerHTML;",
  );
  mkdirSync(copy, { recursive: true });
  cpSync(join(dist, "assets"), join(copy, "assets"), { recursive: true });
  writeFileSync(join(copy, "index.html"), html.replaceAll('href="/assets/', 'href="assets/'));
}, { binary: exe });

async function timeStart(binary, url) {
  const started = performance.now();
  let elapsed = 0;
  await withWindow(
    home,
    async (driver) => {
      if (url) await driver.get(url);
      await shown(driver);
      elapsed = performance.now() - started;
    },
    { binary, args: ["--automation"] },
  );
  return elapsed;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

try {
  const ours = [];
  const peer = [];
  const sides = [
    async () => ours.push(await timeStart(exe)),
    async () => peer.push(await timeStart(miniBrowser, `file://${join(copy, "index.html")}`)),
  ];
  for (let round = 0; round < runs; round++) {
    for (const side of round % 2 === 0 ? sides : [...sides].reverse()) await side();
  }
  const a = median(ours);
  const b = median(peer);
  const quartiles = (values) => `${percentile(values, 25).toFixed(0)}-${percentile(values, 75).toFixed(0)}`;
  const load = loadavg().map((l) => l.toFixed(1)).join(", ");
  console.log(`start to first screen, median of ${runs} rounds (quartiles; load ${load}): Pemrik ${a.toFixed(0)} ms (${quartiles(ours)}), MiniBrowser (static copy) ${b.toFixed(0)} ms (${quartiles(peer)}), ratio ${(a / b).toFixed(2)} (goal at most 1.25)`);

  await withWindow(home, async (driver) => {
    await shown(driver);
    for (const [kind, command] of [["inline", "speech_status"], ["task", "drive_status"]]) {
      const times = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const message = JSON.stringify({ cmd: arguments[0], args: {} });
         // the page's clock ticks in whole milliseconds: each sample is the mean of ten calls
         (async () => {
           const times = [];
           for (let i = 0; i < 200; i++) {
             const t = performance.now();
             for (let k = 0; k < 10; k++) {
               try { await window.webkit.messageHandlers.invoke.postMessage(message); } catch (e) {}
             }
             times.push((performance.now() - t) / 10);
           }
           done(times);
         })();`,
        command,
      );
      console.log(`bridge round trip, ${kind} (${command}), 2000 calls in groups of 10: p50 ${percentile(times, 50).toFixed(3)} ms, p99 ${percentile(times, 99).toFixed(3)} ms`);
    }
  }, { binary: exe });
} finally {
  home.remove();
}
