// Connections in the real window: a GitHub account written into the settings is listed with
// its size, synced now, paused and resumed, moved to Work with its folder, and disconnected
// keeping its data; the wizard connects a GitHub token on a loopback stand-in of GitHub's API
// through to Done in a vault it makes on the way, its Telegram step waits for a whole app and
// phone number, its WhatsApp step finds the chats of a WhatsApp for Mac folder made with
// sqlite3 once that folder is chosen in the system's folder dialog, and an exported chat's
// folder picked there too is imported.
// PEMRIK_E2E_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { clickX, nav, pickFolderInDialog, shot, waitText, xpath } from "./page.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

function prepareDrive(home) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  mkdirSync(join(drive, "personal", "github", "ann"), { recursive: true });
  mkdirSync(join(drive, "work"), { recursive: true });
  writeFileSync(join(drive, "personal", "github", "ann", "notes.md"), "# Notes\n");
  writeFileSync(
    join(drive, ".pemrik", "config.toml"),
    'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n\n[[vault]]\nid = "work"\nname = "Work"\n\n' +
      '[[connection]]\nprovider = "github"\naccount = "ann"\nvault = "personal"\nservices = ["repos"]\n',
  );
}

// GitHub's API as far as a connect and its first sync ask: whose token, and empty lists.
async function fakeGitHub() {
  const answers = { "/user": { login: "Example-User" }, "/search/issues": { total_count: 0, items: [] } };
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const body = answers[path] ?? (["/user/repos", "/user/starred", "/gists"].includes(path) ? [] : null);
    res.writeHead(body ? 200 : 404, { "content-type": "application/json" });
    res.end(JSON.stringify(body ?? { message: "Not Found" }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return server;
}

// WhatsApp for Mac's message store with one chat whose newest message is two days old (its
// times count seconds from 2001), copied into a folder of the home folder.
function prepareWhatsApp(home) {
  const container = join(home.home, "Copied chats", "group.net.whatsapp.WhatsApp.shared");
  mkdirSync(container, { recursive: true });
  const newest = Math.floor(Date.now() / 1000 - 978307200 - 2 * 86400);
  execFileSync("sqlite3", [
    join(container, "ChatStorage.sqlite"),
    "CREATE TABLE ZWACHATSESSION (Z_PK INTEGER PRIMARY KEY, ZCONTACTJID TEXT, ZPARTNERNAME TEXT, ZHIDDEN INTEGER, ZREMOVED INTEGER);" +
      "CREATE TABLE ZWAMESSAGE (Z_PK INTEGER PRIMARY KEY, ZCHATSESSION INTEGER, ZMESSAGETYPE INTEGER, ZISFROMME INTEGER," +
      " ZMESSAGEDATE REAL, ZSTANZAID TEXT, ZTEXT TEXT, ZGROUPMEMBER INTEGER, ZMEDIAITEM INTEGER);" +
      "CREATE TABLE ZWAGROUPMEMBER (Z_PK INTEGER PRIMARY KEY, ZMEMBERJID TEXT);" +
      "CREATE TABLE ZWAMEDIAITEM (Z_PK INTEGER PRIMARY KEY, ZTITLE TEXT, ZVCARDNAME TEXT, ZLATITUDE REAL, ZLONGITUDE REAL);" +
      "CREATE TABLE ZWAPROFILEPUSHNAME (ZJID TEXT, ZPUSHNAME TEXT);" +
      "INSERT INTO ZWACHATSESSION VALUES (1, '491701@s.whatsapp.net', 'Ana', 0, 0);" +
      `INSERT INTO ZWAMESSAGE VALUES (1, 1, 0, 0, ${newest - 60}, 'a1', 'Hello from Ana', NULL, NULL);` +
      `INSERT INTO ZWAMESSAGE VALUES (2, 1, 0, 1, ${newest}, 'a2', 'Hi Ana', NULL, NULL);`,
  ]);
  return container;
}

// A chat exported from a phone, unpacked: its folder holds the chat's text.
function prepareExport(home) {
  const folder = join(home.home, "WhatsApp Chat - Ana");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, "_chat.txt"), "[05/01/2023, 14:03:07] Ana: Hello from the export\n[05/01/2023, 14:04:10] Ann: Hi Ana\n");
  return folder;
}

const filesUnder = (folder) =>
  existsSync(folder) ? readdirSync(folder, { recursive: true }).map((name) => join(folder, name)).filter((path) => statSync(path).isFile()) : [];

// A menu item is clicked once it is enabled: a click on a disabled one does nothing.
const menu = (driver, item) =>
  clickX(driver, "//button[@aria-label='Options for ann']").then(() =>
    clickX(driver, `//button[@role='menuitem' and .='${item}' and not(@disabled)]`),
  );

test("Connections: sync now, pause, move, disconnect and the wizard in the window", async () => {
  const home = makeHome();
  prepareDrive(home);
  const copied = prepareWhatsApp(home);
  const drive = home.env.PEMRIK_DRIVE;
  const exported = prepareExport(home);
  const github = await fakeGitHub();
  home.env.PEMRIK_ENDPOINTS = join(home.home, "endpoints.json");
  writeFileSync(home.env.PEMRIK_ENDPOINTS, JSON.stringify({ github_api: `http://127.0.0.1:${github.address().port}` }));
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Connections");
      await waitText(driver, "1 file · 8 B stored");
      await shot(driver, "connections");

      await menu(driver, "Sync now");
      // No token is stored for the account: the engine's line comes back as the toast.
      await waitText(driver, "the GitHub sign-in has expired or was revoked");
      await waitText(driver, "Needs attention");

      await menu(driver, "Pause sync");
      await waitText(driver, "Sync paused. Files stay in your drive.");
      await waitText(driver, "Paused");
      await menu(driver, "Resume sync");
      await waitText(driver, "Sync resumed");

      await menu(driver, "Move to vault…");
      await clickX(driver, "//div[@role='dialog']//button[@aria-pressed='false' and contains(., 'Work')]");
      await clickX(driver, "//div[@role='dialog']//button[.='Move account']");
      await waitText(driver, "Account moved. Future syncs use this vault.");
      await until(async () => existsSync(join(drive, "work", "github", "ann", "notes.md")), patience, "the folder in Work");
      assert.match(readFileSync(join(drive, ".pemrik", "config.toml"), "utf8"), /vault = "work"/);
      await shot(driver, "connections-moved");

      await clickX(driver, "//button[.='Connect an account']");
      await clickX(driver, "//div[@role='dialog']//button[contains(., 'GitHub · Sign in')]");
      await (await xpath(driver, "//div[@role='dialog']//input[@type='password']")).sendKeys("ghp_example");
      await clickX(driver, "//div[@role='dialog']//button[.='Continue']");
      await clickX(driver, "//div[@role='dialog']//button[.='Continue']");
      // A vault made from the picker is chosen there, and the wizard stays.
      await clickX(driver, "//div[@role='dialog']//button[.='New vault…']");
      await (await xpath(driver, "//div[@role='dialog' and @aria-label='Add a vault']//input[@id='vault-name']")).sendKeys("Travel");
      await clickX(driver, "//div[@role='dialog' and @aria-label='Add a vault']//button[.='Add vault' and not(@disabled)]");
      await xpath(driver, "//div[@role='dialog' and @aria-label='Connect GitHub']//button[@aria-pressed='true' and contains(., 'Travel')]");
      await clickX(driver, "//div[@role='dialog']//button[.='Connect' and not(@disabled)]");
      await waitText(driver, "Example-User — ");
      await waitText(driver, "Open in Drive");
      await shot(driver, "connections-wizard");
      await clickX(driver, "//div[@role='dialog']//button[@aria-label='Close']");
      await until(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, patience, "the wizard to close");

      // Telegram's step sends the code only with a whole app and phone number.
      await clickX(driver, "//div[div/div[.='Connect Telegram']]/button[.='Connect']");
      await waitText(driver, "Pemrik signs in like Telegram Desktop.");
      const field = (label) => xpath(driver, `//div[@role='dialog']//label[contains(., '${label}')]/input`);
      await (await field("api_id")).sendKeys("12345");
      await (await field("api_hash")).sendKeys("0123456789abcdef0123456789abcde");
      await (await field("Phone number")).sendKeys("+1 555 010 0100");
      await xpath(driver, "//div[@role='dialog']//button[.='Send code' and @disabled]");
      await (await field("api_hash")).sendKeys("f");
      await xpath(driver, "//div[@role='dialog']//button[.='Send code' and not(@disabled)]");
      await shot(driver, "connections-telegram");
      await clickX(driver, "//div[@role='dialog']//button[.='Cancel']");
      await until(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, patience, "the wizard to close");

      await clickX(driver, "//div[div/div[.='Connect WhatsApp']]/button[.='Connect']");
      await waitText(driver, "Copy the folder group.net.whatsapp.WhatsApp.shared of a WhatsApp for Mac linked to your phone");
      await clickX(driver, "//div[@role='dialog']//button[.='Choose folder…']");
      await pickFolderInDialog("Choose the copied WhatsApp for Mac folder", copied);
      await waitText(driver, "Found 1 chat with 2 messages, the newest from ");
      await waitText(driver, copied);
      await waitText(driver, "For newer messages, copy the folder of WhatsApp for Mac again.");
      await shot(driver, "connections-whatsapp");
      await clickX(driver, "//div[@role='dialog']//button[.='Import an exported chat']");
      await waitText(driver, "Nothing chosen");
      // An exported chat's folder, picked in the system's folder dialog, lands in Personal.
      await clickX(driver, "//div[@role='dialog']//button[.='Folder…']");
      await pickFolderInDialog("Choose your WhatsApp export", exported);
      await waitText(driver, exported);
      await clickX(driver, "//div[@role='dialog']//button[.='Continue']");
      await clickX(driver, "//div[@role='dialog']//button[.='Connect' and not(@disabled)]");
      await waitText(driver, "1 chat added · ");
      const landed = await until(async () => filesUnder(join(drive, "personal", "whatsapp")).find((file) => readFileSync(file, "utf8").includes("Hello from the export")), patience, "the chat in Personal");
      assert.match(landed, /Ana/);
      await shot(driver, "connections-import");
      await clickX(driver, "//div[@role='dialog']//button[@aria-label='Close']");
      await until(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, patience, "the wizard to close");

      await menu(driver, "Disconnect…");
      await waitText(driver, "What happens to its data?");
      await clickX(driver, "//div[@role='dialog']//button[.='Disconnect']");
      await waitText(driver, "Disconnected. Its data stays in your drive.");
      assert.ok(existsSync(join(drive, "work", "github", "ann", "notes.md")));
      const settings = readFileSync(join(drive, ".pemrik", "config.toml"), "utf8");
      assert.doesNotMatch(settings, /account = "ann"/);
      assert.match(settings, /account = "Example-User"/);
      await shot(driver, "connections-disconnected");
    });
  } finally {
    github.closeAllConnections();
    github.close();
    home.remove();
  }
});
