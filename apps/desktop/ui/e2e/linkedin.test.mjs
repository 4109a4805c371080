// The LinkedIn window in the real window shell against a LinkedIn stand-in on loopback:
// nobody is signed in before the window opens, the connect wizard opens it and moves on once
// the member is signed in, connecting records the account and asks the next sync to look for
// the archive, the wizard's first sync waits for the window to close, Sync now
// downloads and imports the archive and files the new conversations in the hidden window,
// and the sign-in survives a restart of the app. After the restart, syncs against scripted
// answers of the site end with their sentences, a later sync skips the archive and reads from
// the last activity brought in, a sync stopped by its page limit keeps the oldest activity it
// read, and the last disconnect signs the window out.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { startLinkedIn, THREAD } from "../../tests/js/fake-linkedin.mjs";
import { clickX, invoke, nav, shot, waitText } from "./page.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

// A sync may wait for the background cycle's and take more than WebDriver's 30 seconds for a
// script on a busy machine.
const answer = async (driver, cmd, args) => {
  await driver.manage().setTimeouts({ script: patience });
  const got = await invoke(driver, cmd, args);
  assert.equal(got.error, undefined, `${cmd}: ${got.error}`);
  return got.reply;
};
const ADA = { name: "Ada Lovelace", public_id: "ada-l" };
const signedIn = (driver) =>
  until(async () => JSON.stringify(await answer(driver, "linkedin_signed_in")) === JSON.stringify(ADA), patience, "Ada signed in");

test("signing in to LinkedIn, connecting, the first sync in the hidden window, and a restart", async () => {
  const site = await startLinkedIn();
  const home = makeHome();
  try {
    const drive = home.env.PEMRIK_DRIVE;
    mkdirSync(join(drive, ".pemrik"), { recursive: true });
    mkdirSync(join(drive, "personal"), { recursive: true });
    writeFileSync(join(drive, ".pemrik", "config.toml"), 'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n');
    writeFileSync(join(home.home, "endpoints.json"), JSON.stringify({ linkedin_site: site.url }));
    home.env.PEMRIK_ENDPOINTS = join(home.home, "endpoints.json");

    const now = Date.now();
    site.archive = "ready";
    site.conversations = [
      { id: "t1", at: now - 3_600_000, name: "Grace", messages: [{ at: now - 3_600_000, text: "See you at the lab" }] },
      { id: "t2", at: now - 7_200_000, name: "Charles", messages: [{ at: now - 7_200_000, text: "The engine runs" }] },
    ];
    const stateFile = join(drive, ".pemrik", "state", "linkedin window Ada Lovelace.json");
    await withWindow(home, async (driver) => {
      await until(() => invoke(driver, "linkedin_signed_in").then((got) => got.reply === null), patience, "the bridge");
      assert.equal(site.log.length, 0, "no window was built to answer");
      await nav(driver, "Connections");
      await clickX(driver, "//button[.='Connect an account']");
      await clickX(driver, "//div[@role='dialog']//button[contains(., 'LinkedIn · Sign in')]");
      await clickX(driver, "//div[@role='dialog']//button[.='Open LinkedIn']");
      // The step asks every 2 seconds and moves on by itself once Ada is signed in.
      await waitText(driver, "LinkedIn’s data archive: messages, connections, profile, posts and comments.");
      assert.ok(site.asked("/login").length >= 1);
      await clickX(driver, "//div[@role='dialog']//label[contains(., 'Also bring in new messages')]/input");
      await clickX(driver, "//div[@role='dialog']//button[.='Continue']");
      await clickX(driver, "//div[@role='dialog']//button[.='Connect']");
      await waitText(driver, "Request the larger data archive in the LinkedIn window.");
      await waitText(driver, "Pemrik syncs LinkedIn once you close it");
      await shot(driver, "linkedin-wizard-done");
      const state = JSON.parse(readFileSync(stateFile, "utf8"));
      assert.equal(state.look_for_archive, true);
      assert.match(readFileSync(join(drive, ".pemrik", "config.toml"), "utf8"), /provider = "linkedin"/);
      assert.ok(site.asked("/mypreferences/d/download-my-data").length >= 1, "the download page was shown");
      const downloads = join(home.env.XDG_CACHE_HOME, "Pemrik", "linkedin");
      assert.equal(statSync(downloads).mode & 0o777, 0o700);
      const shown = site.asked("/mypreferences/d/download-my-data").length;
      await clickX(driver, "//div[@role='dialog']//button[.='Request LinkedIn archive']");
      await until(async () => site.asked("/mypreferences/d/download-my-data").length > shown, patience, "the download page again");
      // "Open in Drive" closes the LinkedIn window, so the background sync can run.
      await clickX(driver, "//div[@role='dialog']//button[.='Open in Drive']");
      await until(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, patience, "the wizard to close");

      // With the window closed, Sync now brings in the archive and the new messages.
      const [line] = await answer(driver, "sync_now", { account: "linkedin:Ada Lovelace" });
      assert.match(line, /^Ada Lovelace — LinkedIn archive: \d+ new, 0 updated · LinkedIn messages: \d+ new conversations, 0 updated/);
      const synced = await until(async () => {
        const now = JSON.parse(readFileSync(stateFile, "utf8"));
        return now.archive_at && now.last_activity ? now : undefined;
      }, patience, "the first sync");
      assert.equal(synced.look_for_archive, false);
      assert.equal(synced.last_activity, site.conversations[0].at);
      assert.equal(site.asked("/download/export.zip").length, 1);
      assert.deepEqual(readdirSync(downloads), []);
      const filed = join(drive, "personal", "linkedin", "Ada Lovelace");
      assert.ok(existsSync(join(filed, "profile.md")), "the archive's profile was imported");
      assert.ok(readdirSync(join(filed, "messages")).length >= 2, "both conversations were filed");
      await until(async () => /last_sync = /.test(readFileSync(join(drive, ".pemrik", "config.toml"), "utf8")), patience, "the stamp");
    });

    site.autoSignIn = false;
    await withWindow(home, async (driver) => {
      await until(() => invoke(driver, "linkedin_signed_in").then((got) => got.reply === null), patience, "the bridge");
      // Every account's sync line as the window announces it, the background cycle's too.
      await driver.executeScript(`const deliver = window.__pemrikEvent;
        window.__heard = [];
        window.__pemrikEvent = (name, payload) => {
          if (name === "sync-done") window.__heard.push(JSON.parse(payload));
          return deliver(name, payload);
        };`);
      assert.equal(await answer(driver, "linkedin_open"), null);
      await signedIn(driver);
      assert.equal(await answer(driver, "linkedin_close"), null);

      const account = "linkedin:Ada Lovelace";
      const sync = async () => (await answer(driver, "sync_now", { account }))[0];
      const state = () => JSON.parse(readFileSync(stateFile, "utf8"));
      const downloadPage = site.asked("/mypreferences/d/download-my-data").length;
      const read = state().last_activity;
      const scripted = [
        ["slow", "LinkedIn asked Pemrik to slow down — the rest comes in on the next sync"],
        ["expired", "LinkedIn signed you out — open LinkedIn from Connections in Pemrik and sign in again"],
        ["busy", "LinkedIn's window is busy: try again in a minute"],
        ["reload", "LinkedIn's page reloaded part-way: try again"],
      ];
      for (const [mode, sentence] of scripted) {
        site.mode = mode;
        assert.equal(await sync(), `Ada Lovelace — LinkedIn: ${sentence}`, mode);
      }
      site.mode = null;
      assert.equal(state().last_activity, read, "a failed sync moves nothing on");
      // The background cycle's first sync (30 seconds after the start) would take what the
      // next syncs are to find: its line comes once it is over.
      const heard = async () => (await driver.executeScript("return window.__heard")).filter((l) => l.startsWith("Ada"));
      await until(async () => (await heard()).length > scripted.length, patience, "the background cycle's sync");

      // One conversation came in just after the last one read: only it is read again.
      const latest = { id: "t3", at: read + 1, name: "Mary", messages: [{ at: read + 1, text: "Notes on the engine" }] };
      site.conversations.unshift(latest);
      let mark = site.log.length;
      assert.equal(await sync(), "Ada Lovelace — LinkedIn messages: 1 new conversations, 0 updated");
      const threads = site.log.slice(mark).filter((e) => e.path.includes(THREAD)).map((e) => decodeURIComponent(e.path));
      assert.ok(threads.some((path) => path.includes(",t3)")), "the new conversation was read");
      assert.ok(!threads.some((path) => /,t[12]\)/.test(path)), "nothing at or before the last activity was read");
      assert.equal(site.asked("/mypreferences/d/download-my-data").length, downloadPage, "the archive was skipped");
      assert.equal(state().last_activity, latest.at);

      // More new conversations than ten pages hold: the sync keeps the oldest activity it read.
      site.quick = true;
      const many = Array.from({ length: 22 }, (_, i) => {
        const at = latest.at + 22 - i;
        return { id: `m${i}`, at, name: `Member ${i}`, messages: [{ at, text: `Note ${i}` }] };
      });
      site.conversations.unshift(...many);
      mark = site.log.length;
      assert.equal(await sync(), "Ada Lovelace — LinkedIn messages: 20 new conversations, 0 updated");
      assert.equal(site.log.slice(mark).filter((e) => e.path.includes("lastUpdatedBefore")).length, 9);
      assert.equal(state().last_activity, many[19].at);
      site.quick = false;

      // Disconnecting the last LinkedIn account signs the window out.
      assert.equal(await answer(driver, "disconnect_connection", { account, deleteData: false }), null);
      assert.deepEqual(site.asked("/m/logout/").map((e) => e.signedIn), [true]);
    });
  } finally {
    await site.stop();
    home.remove();
  }
});
