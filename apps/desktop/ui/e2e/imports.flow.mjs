// Exports brought in from the Connections screen's cards in the real window, each picked in
// the system's file dialog: every row of the catalogue opens what it should (its import, with
// the provider it can sign in to instead), a ChatGPT zip, a Gmail .mbox and a Google Takeout
// zip land in the vault chosen and open in Drive, the same export again adds nothing, a PDF
// picked for ChatGPT ends in the importer's sentence with the drive unchanged, the Takeout's
// card then knows the accounts its products hold, and a 200 MB Takeout made here reports
// its growing counts while it runs and the window keeps answering.
// PEMRIK_E2E_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { clickX, invoke, nav, pickFolderInDialog, pickInDialog, shot, waitText, xpath } from "./page.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

function prepareDrive(home) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  for (const vault of ["personal", "work"]) mkdirSync(join(drive, vault), { recursive: true });
  writeFileSync(
    join(drive, ".pemrik", "config.toml"),
    'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n\n[[vault]]\nid = "work"\nname = "Work"\n',
  );
}

// A zip made by zip(1) of the files given by their paths inside it, stored without
// compression when asked.
function zipOf(home, name, files, { store = false } = {}) {
  const folder = join(home.home, `${name}-files`);
  for (const [path, body] of Object.entries(files)) {
    mkdirSync(join(folder, path, ".."), { recursive: true });
    writeFileSync(join(folder, path), body);
  }
  const zip = join(home.home, `${name}.zip`);
  execFileSync("zip", ["-qr", ...(store ? ["-0"] : []), zip, "."], { cwd: folder });
  rmSync(folder, { recursive: true });
  return zip;
}

// Two conversations as ChatGPT exports them.
function chatgptExport(home) {
  const conversation = (id, title, question) => ({
    conversation_id: id,
    title,
    create_time: 1700000000,
    mapping: {
      a: { message: { author: { role: "user" }, content: { parts: [question] } } },
      b: { parent: "a", message: { author: { role: "assistant" }, content: { parts: ["Here is an answer."] } } },
    },
  });
  return zipOf(home, "chatgpt", {
    "conversations.json": JSON.stringify([conversation("c1", "Trip to Lisbon", "What should I see in Lisbon?"), conversation("c2", "Sourdough", "How long does sourdough rise?")]),
  });
}

const message = (id, subject, body) =>
  [
    "From 1798765432109876543@xxx Wed May 08 04:30:00 +0000 2024",
    "X-GM-THRID: 1798765432109876543",
    "X-Gmail-Labels: Inbox,Important",
    "From: Ana <ana@example.com>",
    "To: Ann <ann@example.com>",
    `Subject: ${subject}`,
    "Date: Wed, 08 May 2024 04:30:00 +0000",
    `Message-ID: <${id}@example.com>`,
    "Content-Type: text/plain; charset=utf-8",
    "",
    body,
    // A blank line before the next "From " line, which only then starts a message.
    "",
    "",
  ].join("\n");

// Gmail's .mbox of two messages, as Takeout gives it.
function gmailExport(home) {
  const path = join(home.home, "All mail Including Spam and Trash.mbox");
  writeFileSync(path, message("lunch", "Lunch on Friday", "Shall we meet at noon?") + message("tickets", "Concert tickets", "I got two for Saturday."));
  return path;
}

// A Takeout with a Keep note and a Drive file.
function takeoutExport(home) {
  return zipOf(home, "takeout-20260101T000000Z-001", {
    "Takeout/Keep/Shopping.json": JSON.stringify({ title: "Shopping", textContent: "milk and eggs", createdTimestampUsec: 1700000000000000, userEditedTimestampUsec: 1700000000000000 }),
    "Takeout/Drive/Notes/plan.txt": "Plan for the garden\n",
  });
}

function pdf(home) {
  const page = join(home.home, "letter.ps");
  writeFileSync(page, "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (A letter) show showpage\n");
  const path = join(home.home, "letter.pdf");
  execFileSync("ps2pdf", [page, path]);
  return path;
}

// Every file of the vaults with its size and time, for telling that nothing changed.
function snapshot(drive) {
  const out = {};
  for (const vault of ["personal", "work"])
    for (const name of readdirSync(join(drive, vault), { recursive: true })) {
      const path = join(drive, vault, name);
      const info = statSync(path);
      if (info.isFile()) out[relative(drive, path)] = `${info.size} ${info.mtimeMs}`;
    }
  return out;
}

const dialogs = (driver) => driver.findElements(By.css("[role=dialog]"));
const closed = (driver) => until(async () => (await dialogs(driver)).length === 0, patience, "the wizard to close");
const card = (driver, id) => clickX(driver, `//button[@data-connector='${id}' and not(@disabled)]`);
const inWizard = (driver, label) => clickX(driver, `//div[@role='dialog']//button[.='${label}' and not(@disabled)]`);

// Waits for Drive to show the folder: the breadcrumb's last step.
async function driveShows(driver, folder) {
  let shown = null;
  try {
    await until(async () => {
      shown = await driver.findElement(By.xpath("//nav[@aria-label='Folder path']//button[@aria-current='page']")).getAttribute("data-drop-folder");
      return shown === folder;
    }, patience, `Drive at ${folder}`);
  } catch (failure) {
    throw new Error(`${failure.message}; it shows ${shown}`);
  }
}

// From a card through its import into the vault to the done step; the headline it ends on.
async function importFromCard(driver, { id, title, file, vault, headline }) {
  await nav(driver, "Connections");
  await card(driver, id);
  await waitText(driver, "Nothing chosen");
  await inWizard(driver, "File…");
  await pickInDialog(title, file);
  await waitText(driver, file);
  await inWizard(driver, "Continue");
  await clickX(driver, `//div[@role='dialog']//button[@aria-pressed and contains(., '${vault}')]`);
  await xpath(driver, `//div[@role='dialog']//button[@aria-pressed='true' and contains(., '${vault}')]`);
  await inWizard(driver, "Connect");
  return waitText(driver, headline);
}

// Row id → what its card opens: the import (with the provider it can sign in to instead), or
// the folder's link or copy. No row of this build is coming soon: each has its importer.
const live = { opens: "import", instead: "Sign in for live access instead" };
const plain = { opens: "import", instead: null };
const expected = {
  chatgpt: plain, claude: plain, grok: plain, gemini: plain, deepseek: plain,
  takeout: live, gmail: live, "google-drive": live, youtube: live, keep: plain, "google-tasks": plain, "google-maps": plain, chrome: plain,
  whatsapp: { opens: "import", instead: "Sync chats copied from WhatsApp for Mac instead" }, telegram: live, slack: live, discord: plain, mail: plain,
  x: plain, instagram: plain, facebook: plain, linkedin: live, reddit: plain, pinterest: plain,
  spotify: live, netflix: plain, kindle: plain, goodreads: plain, letterboxd: plain,
  notion: live, evernote: plain, calendar: live, contacts: live, bookmarks: plain,
  paypal: plain, venmo: plain, "cash-app": plain, wise: plain, splitwise: plain, "google-pay": plain,
  "apple-health": plain, strava: plain, "samsung-health": plain, fitbit: plain, doordash: plain,
  folder: { opens: "folder", instead: null },
};

test("every catalogue row opens its import, with the sign-in it can take instead", async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Connections");
      const { reply: rows } = await invoke(driver, "connectors");
      assert.deepEqual(rows.map((row) => row.id), Object.keys(expected));
      await waitText(driver, `Bring in your history from ${rows.length} places.`);
      await until(async () => (await driver.findElements(By.css("button[data-connector]"))).length === rows.length, patience, "every card");

      // The cards: none coming soon; a Live badge on each row that can sign in instead.
      const cards = await driver.executeScript(`
        return [...document.querySelectorAll("button[data-connector]")].map((card) => ({
          id: card.dataset.connector, disabled: card.disabled,
          live: [...card.querySelectorAll("span")].some((badge) => badge.textContent === "Live"),
          soon: card.textContent.includes("Coming soon") }));`);
      for (const one of cards) {
        assert.equal(one.disabled || one.soon, false, one.id);
        assert.equal(one.live, expected[one.id].instead !== null, one.id);
      }

      // The service step's word for each row.
      await clickX(driver, "//button[.='Connect an account' and not(@disabled)]");
      await xpath(driver, "//div[@role='dialog']//button[@data-connector='folder']");
      const labels = await driver.executeScript(`
        return Object.fromEntries([...document.querySelectorAll("[role=dialog] button[data-connector]")].map((row) => [row.dataset.connector, row.textContent]));`);
      for (const row of rows) assert.equal(labels[row.id], `${row.name} · ${row.id === "folder" ? "Folder" : "Export"}`, row.id);
      await inWizard(driver, "Cancel");
      await closed(driver);

      // Each card opens the import step of its own row.
      for (const row of rows) {
        const want = expected[row.id];
        await card(driver, row.id);
        await waitText(driver, "Nothing chosen");
        const step = await driver.executeScript(`
          const dialog = document.querySelector("[role=dialog]");
          const buttons = [...dialog.querySelectorAll("button")].map((button) => button.textContent);
          return { title: dialog.getAttribute("aria-label"), text: dialog.innerText, buttons };`);
        assert.ok(step.text.includes(row.brings), row.id);
        assert.equal(step.buttons.includes("File…"), want.opens === "import", row.id);
        assert.ok(step.buttons.includes("Folder…"), row.id);
        for (const instead of ["Sign in for live access instead", "Sync chats copied from WhatsApp for Mac instead"])
          assert.equal(step.buttons.includes(instead), want.instead === instead, `${row.id}: ${instead}`);
        await inWizard(driver, "Cancel");
        await closed(driver);
      }
    });
  } finally {
    home.remove();
  }
});

test("a ChatGPT zip, a Gmail mbox and a Takeout zip come in from their cards", async () => {
  const home = makeHome();
  prepareDrive(home);
  const drive = home.env.PEMRIK_DRIVE;
  const chatgpt = chatgptExport(home);
  const gmail = gmailExport(home);
  const takeout = takeoutExport(home);
  const letter = pdf(home);
  try {
    await withWindow(home, async (driver) => {
      await importFromCard(driver, { id: "chatgpt", title: "Choose your ChatGPT export", file: chatgpt, vault: "Work", headline: "2 conversations added · " });
      await waitText(driver, " → Work");
      await shot(driver, "imports-chatgpt");
      await inWizard(driver, "Open in Drive");
      await driveShows(driver, "/work/chatgpt");

      // The same export again: the card says what is in already, and nothing changes.
      const before = snapshot(drive);
      assert.ok(Object.keys(before).some((path) => path.startsWith("work/chatgpt/me/")), Object.keys(before).join(", "));
      await nav(driver, "Connections");
      await card(driver, "chatgpt");
      await waitText(driver, "Already imported: me (Work). A newer export updates it.");
      await inWizard(driver, "Cancel");
      await closed(driver);
      await importFromCard(driver, { id: "chatgpt", title: "Choose your ChatGPT export", file: chatgpt, vault: "Work", headline: "0 conversations added · 0 B written → Work" });
      assert.deepEqual(snapshot(drive), before);
      await clickX(driver, "//div[@role='dialog']//button[@aria-label='Close']");
      await closed(driver);

      // A PDF is no ChatGPT export: the importer's sentence, and the drive as it was.
      await nav(driver, "Connections");
      await card(driver, "chatgpt");
      await inWizard(driver, "File…");
      await pickInDialog("Choose your ChatGPT export", letter);
      await waitText(driver, letter);
      await inWizard(driver, "Continue");
      await inWizard(driver, "Connect");
      const alert = await xpath(driver, "//div[@role='dialog']//p[@role='alert']");
      assert.equal(
        await alert.getAttribute("textContent"),
        "this doesn't look like a ChatGPT export: pick the .zip ChatGPT emails you, or the folder it unzips to (it has conversations.json, or conversations-000.json and more, in it)",
      );
      await waitText(driver, "Choose where ChatGPT belongs.");
      assert.deepEqual(snapshot(drive), before);
      await shot(driver, "imports-wrong-file");
      await inWizard(driver, "Cancel");
      await closed(driver);

      // The Gmail card imports the mailbox: no Google sign-in on the way.
      await nav(driver, "Connections");
      await card(driver, "gmail");
      await waitText(driver, "Nothing chosen");
      assert.ok(!(await driver.executeScript("return document.querySelector('[role=dialog]').innerText")).includes("opens in your browser"));
      await inWizard(driver, "Cancel");
      await closed(driver);
      await importFromCard(driver, { id: "gmail", title: "Choose your Gmail export", file: gmail, vault: "Personal", headline: "2 emails added · " });
      await inWizard(driver, "Open in Drive");
      await driveShows(driver, "/personal/gmail");

      // Takeout's card can sign in to Google instead: its account step.
      await nav(driver, "Connections");
      await card(driver, "takeout");
      await inWizard(driver, "Sign in for live access instead");
      await xpath(driver, "//div[@role='dialog' and @aria-label='Connect Google']");
      await waitText(driver, "After you choose data and a vault, Google opens in your browser.");
      await xpath(driver, "//div[@role='dialog']//ol[@aria-label='Steps']/li[@aria-current='step' and .='Account']");
      await shot(driver, "imports-takeout-sign-in");
      await inWizard(driver, "Cancel");
      await closed(driver);
      await importFromCard(driver, { id: "takeout", title: "Choose your Google Takeout export", file: takeout, vault: "Work", headline: "2 items added · " });
      // Its products are filed under their own services, so Drive opens at the vault.
      await inWizard(driver, "Open in Drive");
      await until(async () => (await driver.findElement(By.css("header h1")).getAttribute("textContent")) === "Work", patience, "the Work vault in Drive");
      await xpath(driver, "//*[@data-drop-folder='/work/keep']");
      await xpath(driver, "//*[@data-drop-folder='/work/drive']");

      // What its products' folders hold is what the Takeout card has in already: its own
      // account in Work, and the Gmail mailbox's in Personal.
      await nav(driver, "Connections");
      await xpath(driver, "//button[@data-connector='takeout' and contains(., 'Added · 2 accounts')]");
      await card(driver, "takeout");
      await waitText(driver, "Already imported: me (Personal), me (Work). A newer export updates it.");
      await inWizard(driver, "Cancel");
      await closed(driver);
    });
  } finally {
    home.remove();
  }
});

// Three days of steps and one workout, as the Health app's unzipped export holds them.
function appleHealthFolder(home) {
  const folder = join(home.home, "apple_health_export");
  mkdirSync(folder, { recursive: true });
  const steps = [7, 8, 9].map(
    (day) =>
      `<Record type="HKQuantityTypeIdentifierStepCount" sourceName="Watch" unit="count" startDate="2024-03-0${day} 08:00:00 +0100" endDate="2024-03-0${day} 08:10:00 +0100" value="1000"/>`,
  );
  writeFileSync(
    join(folder, "export.xml"),
    `<?xml version="1.0" encoding="UTF-8"?>\n<HealthData locale="en_US">\n${steps.join("\n")}\n` +
      `<Workout workoutActivityType="HKWorkoutActivityTypeRunning" duration="30" durationUnit="min" startDate="2024-03-07 07:00:00 +0100" endDate="2024-03-07 07:30:00 +0100"/>\n</HealthData>\n`,
  );
  return folder;
}

test("a health export's folder comes in from its card: its dialog is titled for the row, and the headline counts its days", async () => {
  const home = makeHome();
  prepareDrive(home);
  const folder = appleHealthFolder(home);
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Connections");
      await card(driver, "apple-health");
      await waitText(driver, "Nothing chosen");
      await inWizard(driver, "Folder…");
      await pickFolderInDialog("Choose your Apple Health export", folder);
      await waitText(driver, folder);
      await inWizard(driver, "Continue");
      await inWizard(driver, "Connect");
      // Two files (a month of days, a month of workouts) hold the three days.
      await waitText(driver, "3 days added · ");
      await waitText(driver, "2 files added, 0 updated, 0 already up to date.");
      await waitText(driver, "Read 3 days and 1 workouts.");
      await shot(driver, "imports-apple-health");
    });
  } finally {
    home.remove();
  }
});

test("a 200 MB Takeout reports its progress while the window keeps answering", async () => {
  const home = makeHome();
  prepareDrive(home);
  // Twenty files of 10 MB of noise, stored: a zip of 200 MB that can't be squeezed.
  const files = {};
  for (let i = 0; i < 20; ++i) files[`Takeout/Drive/Scans/scan-${String(i).padStart(2, "0")}.bin`] = execFileSync("head", ["-c", String(10 * 1000 * 1000), "/dev/urandom"], { maxBuffer: 20 * 1000 * 1000 });
  const big = zipOf(home, "takeout-big", files, { store: true });
  assert.ok(statSync(big).size > 200 * 1000 * 1000);
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Connections");
      // Every event the window delivers, with when it came.
      await driver.executeScript(`
        window.seenEvents = [];
        const deliver = window.__pemrikEvent;
        window.__pemrikEvent = (name, payload) => { window.seenEvents.push({ name, payload, at: performance.now() }); deliver(name, payload); };`);
      await card(driver, "takeout");
      await inWizard(driver, "File…");
      await pickInDialog("Choose your Google Takeout export", big);
      await waitText(driver, big);
      await inWizard(driver, "Continue");
      await inWizard(driver, "Connect");
      await waitText(driver, "Reading Google Takeout export");
      const answered = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: "google_status", args: {} }))
          .then((reply) => done({ reply: JSON.parse(reply), at: performance.now() }), (error) => done({ error: String(error) }));`);
      assert.ok(answered.reply?.connections, JSON.stringify(answered));
      await waitText(driver, "20 items added · ");
      const events = await driver.executeScript("return window.seenEvents");
      const progress = events.filter((one) => one.name === "sync-progress").map((one) => ({ ...JSON.parse(one.payload), at: one.at }));
      const reading = progress.find((one) => one.service === "takeout" && one.phase === "Reading Google Takeout export");
      const finished = progress.find((one) => one.service === "takeout" && one.phase === "Finished importing Google Takeout");
      assert.ok(reading && finished, JSON.stringify(progress));
      assert.equal(finished.total, 20);
      // Between them the counts as the copies land: the first with the first file, then only
      // growing, the bytes with them.
      const counts = progress.filter((one) => one.service === "takeout" && one.phase.startsWith("Reading Google Takeout export: "));
      assert.ok(counts.length > 0 && counts.some((one) => one.done < 20), JSON.stringify(progress));
      let before = { done: 0, bytes: 0 };
      for (const one of counts) {
        assert.ok(reading.at <= one.at && one.at <= finished.at, JSON.stringify(one));
        const [, figure, unit] = one.phase.match(/, ([\d.]+) (B|KB|MB|GB) written$/) ?? [];
        assert.ok(figure, one.phase);
        const bytes = Number(figure) * 1000 ** ["B", "KB", "MB", "GB"].indexOf(unit);
        assert.ok(one.done >= Math.max(before.done, 1) && one.done <= 20 && bytes >= before.bytes, JSON.stringify(counts));
        assert.equal(one.total, 0);
        before = { done: one.done, bytes };
      }
      // The bridge answered while the import ran: after its first event, before its last.
      assert.ok(reading.at < answered.at && answered.at < finished.at, JSON.stringify({ reading: reading.at, answered: answered.at, finished: finished.at }));
      await shot(driver, "imports-big-takeout");
    });
  } finally {
    home.remove();
  }
});
