// Connections in the real window: a GitHub account written into the settings is listed with
// its size, synced now, paused and resumed, moved to Work with its folder, and disconnected
// keeping its data; the wizard connects a GitHub token on a loopback stand-in of GitHub's API
// through to Done.
// PEMRIK_E2E_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { clickX, nav, shot, waitText, xpath } from "./page.mjs";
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

const menu = (driver, item) =>
  clickX(driver, "//button[@aria-label='Options for ann']").then(() => clickX(driver, `//button[@role='menuitem' and .='${item}']`));

test("Connections: sync now, pause, move, disconnect and the wizard in the window", async () => {
  const home = makeHome();
  prepareDrive(home);
  const drive = home.env.PEMRIK_DRIVE;
  const github = await fakeGitHub();
  home.env.PEMRIK_ENDPOINTS = join(home.home, "endpoints.json");
  writeFileSync(home.env.PEMRIK_ENDPOINTS, JSON.stringify({ github_api: `http://127.0.0.1:${github.address().port}` }));
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Connections");
      await waitText(driver, "1 files · 8 B stored");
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
      await clickX(driver, "//div[@role='dialog']//label[contains(., 'Work')]/input");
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
      await clickX(driver, "//div[@role='dialog']//button[.='Connect']");
      await waitText(driver, "Example-User — ");
      await shot(driver, "connections-wizard");
      await clickX(driver, "//div[@role='dialog']//button[.='Done']");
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
