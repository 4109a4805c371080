// The front end's shell in the real window on a prepared drive: the strip and the sidebar,
// adding a vault, and the sidebar flag kept across a restart.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { makeHome, patience, until, withWindow } from "./window.mjs";

function prepareDrive(home) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  mkdirSync(join(drive, "personal"), { recursive: true });
  writeFileSync(join(drive, "personal", "hello.md"), "# Hello\n");
  writeFileSync(join(drive, ".pemrik", "config.toml"), 'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n');
}

const find = (driver, css) => until(async () => (await driver.findElements(By.css(css)))[0], patience, css);

// The page draws again as replies arrive, so an element found may be gone a moment later:
// find and use it in one go, again until it works.
const click = (driver, css) =>
  until(async () => {
    await (await driver.findElement(By.css(css))).click();
    return true;
  }, patience, `clicking ${css}`);
const text = (driver, css) => until(() => driver.findElement(By.css(css)).getAttribute("textContent"), patience, css);

test("the strip and the sidebar show; Add a vault creates one and goes to it", async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      assert.equal(await text(driver, "[data-testid=title-strip]"), "Pemrik");
      const draggable = await driver.executeScript("return document.querySelector('[data-testid=title-strip]').hasAttribute('data-window-drag')");
      assert.equal(draggable, true);
      // the rows' names are cut with an ellipsis, which the driver's visible text leaves out
      await until(async () => /Personal/.test(await text(driver, "#main-sidebar")), patience, "the Personal vault");
      await click(driver, "button[aria-label='Add a vault']");
      await until(async () => {
        await (await driver.findElement(By.css("#vault-name"))).sendKeys("Travel plans");
        return true;
      }, patience, "typing the name");
      // The notice shows for a few seconds only; a loaded machine can take longer than that
      // between two driver calls, so every notice shown from here on is recorded as it appears.
      await driver.executeScript(`
        window.shownNotices = [];
        new MutationObserver(() => {
          for (const notice of document.querySelectorAll("[role=status]")) {
            if (!window.shownNotices.includes(notice.textContent)) window.shownNotices.push(notice.textContent);
          }
        }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
      await click(driver, "button[type=submit][form=vault-form]");
      const current = await until(async () => {
        const row = await driver.findElement(By.css("#main-sidebar button[aria-current=page]"));
        return (await row.getAttribute("textContent")).includes("Travel plans") && row;
      }, 10000, "the new vault's row");
      assert.ok(current);
      assert.equal(await text(driver, "header h1"), "Travel plans");
      assert.deepEqual(await driver.executeScript("return window.shownNotices"), ["Added Travel plans"]);
    });
  } finally {
    home.remove();
  }
});

test("a collapsed sidebar stays collapsed after a restart", async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      await find(driver, "#main-sidebar");
      await click(driver, "button[aria-label='Collapse sidebar']");
      await until(async () => (await driver.findElements(By.css("#main-sidebar"))).length === 0, 5000, "the sidebar to go");
      // local storage is written by the web process; let it reach the disk
      await new Promise((r) => setTimeout(r, 1500));
    });
    await withWindow(home, async (driver) => {
      const expanded = await until(() => driver.findElement(By.css("button[aria-label='Expand sidebar']")).getAttribute("aria-expanded"), patience, "the toggle");
      assert.equal(expanded, "false");
      assert.equal((await driver.findElements(By.css("#main-sidebar"))).length, 0);
    });
  } finally {
    home.remove();
  }
});
