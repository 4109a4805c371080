// The LinkedIn window's page script in a second browser engine, headless Chromium through
// playwright-core, against the loopback LinkedIn stand-in: the bridge only in the top frame and
// only once, the profile job, the messages job with the queries LinkedIn's own page asked and
// without them, LinkedIn's refusals, and the download page.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { LIST, MAILBOX, THREAD, startLinkedIn } from "./fake-linkedin.mjs";

const here = dirname(fileURLToPath(import.meta.url));
// Run from the build folder's copy or from the sources.
const scriptFile = [join(here, "page.js"), join(here, "..", "..", "pemrik_desktop", "linkedin", "page.js")].find((file) => {
  try {
    readFileSync(file);
    return true;
  } catch {
    return false;
  }
});
const pageScript = readFileSync(scriptFile, "utf8");

let site;
let browser;
before(async () => {
  site = await startLinkedIn();
  browser = await chromium.launch({ executablePath: process.env.PEMRIK_CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
});
after(async () => {
  await browser?.close();
  await site?.stop();
});

// A fresh page with the script injected as the window injects it, signed in unless told not.
async function open(path, { signIn = true } = {}) {
  const context = await browser.newContext();
  await context.addInitScript({
    content: `(function (PEMRIK_LINKEDIN_SITE, module) {\n${pageScript}\n})(${JSON.stringify(site.url)}, undefined);`,
  });
  const page = await context.newPage();
  if (signIn) await page.goto(`${site.url}/login`);
  await page.goto(`${site.url}${path}`);
  await page.waitForLoadState("load");
  return page;
}

// Starts the job and takes its events until "done"; a long one is tried twice, the second
// start refused while the first runs.
async function run(page, call, { long = false } = {}) {
  assert.equal(await page.evaluate(`window.__pemrik.${call}`), true);
  if (long) assert.equal(await page.evaluate(`window.__pemrik.${call}`), false, "a second job is refused while one runs");
  const events = [];
  for (let polls = 0; polls < 200; ++polls) {
    const taken = await page.evaluate("window.__pemrik.take()");
    events.push(...taken.events);
    if (taken.events.some((event) => event.type === "done")) {
      assert.equal(taken.running, false);
      assert.deepEqual(await page.evaluate("window.__pemrik.take()"), { events: [], running: false });
      return events;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${call} never ended`);
}

const conversations = (n, newest) =>
  Array.from({ length: n }, (_, i) => ({
    id: `thread-${i}`,
    at: newest - i * 1000,
    name: `Friend ${i}`,
    messages: [{ at: newest - i * 1000, text: `hello ${i}` }],
  }));

test("the bridge is in the top frame alone, once, and can't be replaced", async () => {
  const page = await open("/feed/");
  await page.setContent(`<iframe srcdoc="<p>inner</p>"></iframe>`);
  const frame = page.frames()[1];
  assert.equal(await frame.evaluate("'__pemrik' in window"), false);
  await page.goto(`${site.url}/feed/`);
  const before = await page.evaluate("Object.keys(window.__pemrik).sort().join()");
  assert.equal(before, "archive,me,messages,state,take");
  await page.evaluate(`(function (PEMRIK_LINKEDIN_SITE, module) {\n${pageScript}\n})("https://evil.example", undefined)`);
  assert.equal(await page.evaluate("(() => { try { window.__pemrik = null; } catch {} delete window.__pemrik; return typeof window.__pemrik.take; })()"), "function");
  assert.equal(await page.evaluate("Object.keys(window).includes('__pemrik')"), false);
  assert.deepEqual(await page.evaluate("window.__pemrik.state()"), { url: `${site.url}/feed/`, loaded: true, signedIn: true });
  await page.context().close();
});

test("the profile job asks /me with the session's token; signed out it says so", async () => {
  const page = await open("/feed/");
  const events = await run(page, "me()");
  assert.deepEqual(events.map((e) => e.type), ["me", "done"]);
  assert.equal(events[0].json.data.publicIdentifier, "ada-l");
  await page.context().close();

  const out = await open("/feed/", { signIn: false });
  assert.equal((await out.evaluate("window.__pemrik.state()")).signedIn, false);
  const refused = await run(out, "me()");
  assert.deepEqual(refused.map((e) => [e.type, e.kind]), [["error", "signed_out"], ["done", undefined]]);
  await out.context().close();
});

test("the messages job pages back by LinkedIn's own inbox query down to since", async () => {
  site.conversations = conversations(5, 1_800_000_000_000);
  const page = await open("/messaging/");
  // The messaging page's own two queries are answered before the log starts.
  await page.waitForFunction(() => performance.getEntriesByType("resource").filter((e) => e.name.includes("graphql")).length >= 2);
  site.log.length = 0;
  const since = site.conversations[3].at;
  const events = await run(page, `messages(${JSON.stringify({ mailbox: MAILBOX, since, pages: 10 })})`, { long: true });
  assert.deepEqual(events.map((e) => e.type), ["conversations", "messages", "messages", "conversations", "messages", "done"]);
  const lists = site.asked("/voyager/api/voyagerMessagingGraphQL/graphql?queryId=" + LIST);
  assert.equal(lists.length, 2);
  assert.match(lists[1].path, new RegExp(`lastUpdatedBefore:${site.conversations[1].at}\\)$`));
  assert.equal(site.asked("/voyager/api/voyagerMessagingGraphQL/graphql?queryId=" + THREAD).length, 3);
  assert.equal(events[1].conversation, `urn:li:msg_conversation:(${MAILBOX},thread-0)`);
  await page.context().close();
});

test("without LinkedIn's own queries the fallbacks are tried, and every 400 is named by shape", async () => {
  site.conversations = conversations(1, 1_800_000_000_000);
  const page = await open("/feed/");
  const events = await run(page, `messages(${JSON.stringify({ mailbox: MAILBOX, since: 0, pages: 10 })})`);
  assert.deepEqual(events, [
    {
      type: "error",
      kind: "failed",
      detail: "LinkedIn answered 400 to the conversation list, asked as messengerConversations.0d5e6781bbee71c3e51c8843c6519f48(mailboxUrn)",
    },
    { type: "done" },
  ]);
  await page.context().close();
});

test("a slow-down or a sign-out ends the job at its first request; no pages ask nothing", async () => {
  site.conversations = conversations(2, 1_800_000_000_000);
  for (const [mode, kind] of [["slow", "slow_down"], ["expired", "signed_out"]]) {
    const page = await open("/messaging/");
    await page.waitForFunction(() => performance.getEntriesByType("resource").filter((e) => e.name.includes("graphql")).length >= 2);
    site.mode = mode;
    site.log.length = 0;
    const events = await run(page, `messages(${JSON.stringify({ mailbox: MAILBOX, since: 0, pages: 10 })})`);
    site.mode = null;
    assert.deepEqual(events.map((e) => [e.type, e.kind]), [["error", kind], ["done", undefined]]);
    assert.equal(site.asked("/voyager/api/").length, 1);
    if (mode === "slow") {
      site.log.length = 0;
      assert.deepEqual(await run(page, `messages(${JSON.stringify({ mailbox: MAILBOX, since: 0, pages: 0 })})`), [{ type: "done" }]);
      assert.equal(site.asked("/voyager/api/").length, 0);
    }
    await page.context().close();
  }
});

test("the download page tells its state and clicks only when asked to download", async () => {
  for (const [state, archive] of [["can_request", "can_request"], ["preparing", "preparing"], ["ready", "ready"]]) {
    site.archive = state;
    const page = await open("/mypreferences/d/download-my-data");
    site.log.length = 0;
    assert.deepEqual(await page.evaluate("window.__pemrik.archive(false)"), { state: archive });
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(site.asked("/download/").length, 0);
    if (state === "ready") {
      const download = page.waitForEvent("download");
      assert.deepEqual(await page.evaluate("window.__pemrik.archive(true)"), { state: "ready" });
      assert.equal((await download).suggestedFilename(), "Complete_LinkedInDataExport_12-28-2026.zip");
    }
    await page.context().close();
  }
  const elsewhere = await open("/feed/");
  assert.deepEqual(await elsewhere.evaluate("window.__pemrik.archive(true)"), { state: "unknown" });
  await elsewhere.context().close();
});
