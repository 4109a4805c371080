// Connections in the real window: a GitHub account written into the settings is listed with
// its size, synced now, paused and resumed, moved to Work with its folder, and disconnected
// keeping its data; the wizard takes a GitHub token up to the engine's answer and closes.
// PEMRIK_E2E_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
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

const menu = (driver, item) =>
  clickX(driver, "//button[@aria-label='Options for ann']").then(() => clickX(driver, `//button[@role='menuitem' and .='${item}']`));

test("Connections: sync now, pause, move, disconnect and the wizard in the window", async () => {
  const home = makeHome();
  prepareDrive(home);
  const drive = home.env.PEMRIK_DRIVE;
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
      await waitText(driver, "GitHub isn't available in this build yet");
      await shot(driver, "connections-wizard");
      await clickX(driver, "//div[@role='dialog']//button[.='Close']");
      await until(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, patience, "the wizard to close");

      await menu(driver, "Disconnect…");
      await waitText(driver, "What happens to its data?");
      await clickX(driver, "//div[@role='dialog']//button[.='Disconnect']");
      await waitText(driver, "Disconnected. Its data stays in your drive.");
      assert.ok(existsSync(join(drive, "work", "github", "ann", "notes.md")));
      assert.doesNotMatch(readFileSync(join(drive, ".pemrik", "config.toml"), "utf8"), /^\[\[connection\]\]/m);
      await shot(driver, "connections-disconnected");
    });
  } finally {
    home.remove();
  }
});
