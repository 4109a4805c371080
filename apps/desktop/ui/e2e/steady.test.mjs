// Clicks that land and sizes that agree, in the real window: nothing moves under the pointer
// at start-up or on a first click, so a real double click opens a folder on the first try; and
// a file copied into the drive by hand shows in one vault size, the same on Drive, Storage, AI
// access and the sidebar, within the refresh the window gives.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { clickX, nav, pageText, shot, xpath } from "./page.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

function prepareDrive(home) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  for (const folder of ["Old", "Receipts"]) mkdirSync(join(drive, "personal", "Taxes", folder), { recursive: true });
  for (const name of ["a.txt", "b.txt", "c.txt"]) writeFileSync(join(drive, "personal", "Taxes", name), `${name}\n`);
  writeFileSync(join(drive, "personal", "hello.md"), "# Hello\n");
  writeFileSync(
    join(drive, ".pemrik", "config.toml"),
    'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n\n[[client]]\nid = "claude"\nname = "Claude"\nallow = ["/personal"]\n',
  );
}

// Where each of the elements the selector finds is, as "x,y,width,height" (a vault's size
// may still change in its line).
const places = (driver, selector) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map((e) => {
       const r = e.getBoundingClientRect();
       return [r.x, r.y, r.width, r.height].map(Math.round).join(",");
     })`,
    selector,
  );
// Only how far down each element stands: the preview pane a click opens narrows the rows.
const tops = async (driver, selector) => (await places(driver, selector)).map((place) => place.split(",").slice(1, 2).join());
const texts = (driver, selector) =>
  driver.executeScript("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", selector);
// What the selector finds, once it has held still for a second.
async function settled(driver, selector) {
  let last = null;
  let since = Date.now();
  return until(async () => {
    const now = JSON.stringify(await places(driver, selector));
    if (now !== last) {
      last = now;
      since = Date.now();
      return false;
    }
    return Date.now() - since > 1000 && JSON.parse(now);
  }, patience, `${selector} to hold still`);
}

test("nothing moves under the pointer: the sidebar and the drive at start, a first click, and a double click opens a folder", async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      // The first drawing of the sidebar and of the drive's cards is where they stay once the
      // vaults' details and the reading status have come.
      const rows = "#main-sidebar button";
      const cards = "[data-testid=drive-content] button";
      const first = await until(async () => {
        const shown = await places(driver, rows);
        return shown.length > 0 && { rows: shown, cards: await places(driver, cards) };
      }, patience, "the sidebar");
      const later = await settled(driver, rows);
      assert.deepEqual(later, first.rows);
      assert.deepEqual(await places(driver, cards), first.cards);
      assert.ok((await texts(driver, rows)).includes("Sync your whole computer"), JSON.stringify(await texts(driver, rows)));

      await clickX(driver, "//nav[@id='main-sidebar']//button[contains(., 'Personal')]");
      await clickX(driver, "//button[.//span[.='Taxes']]");
      const receipts = "[role=row][data-path='/personal/Taxes/Receipts']";
      await until(async () => (await driver.findElements(By.css(receipts))).length > 0, patience, "the listing");
      await settled(driver, "[role=row]");
      const listed = await tops(driver, "[role=row]");

      // A first click selects a row; the bar it brings pushes nothing down.
      await (await driver.findElement(By.css("[role=row][data-path='/personal/Taxes/a.txt']"))).click();
      await until(
        () => driver.executeScript("return document.querySelector(\"[role=row][data-path='/personal/Taxes/a.txt']\").getAttribute('aria-selected') === 'true'"),
        patience,
        "the selection",
      );
      assert.deepEqual(await tops(driver, "[role=row]"), listed);
      await driver.actions().click(await driver.findElement(By.css("[role=grid]"))).perform();

      // One real double click on a folder row, never repeated, opens it.
      await driver.actions().doubleClick(await driver.findElement(By.css(receipts))).perform();
      await until(
        async () => (await driver.findElement(By.css("nav[aria-label='Folder path'] button[aria-current=page]")).getAttribute("textContent")) === "Receipts",
        10000,
        "Receipts to open",
      ).catch(async (failure) => {
        throw new Error(`${failure.message}; the page says: ${await pageText(driver)}`);
      });
      await shot(driver, "double-click-opened");
    });
  } finally {
    home.remove();
  }
});

test("a file copied in by hand shows in one vault size on Drive, Storage, AI access and the sidebar", async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      const sidebarSize = () =>
        driver.executeScript(
          "const row = [...document.querySelectorAll('#main-sidebar button')].find((b) => b.textContent.startsWith('Personal')); return row && row.lastElementChild.textContent",
        );
      await until(async () => (await sidebarSize()) === "26 B", patience, "the size before");
      // 7,474 bytes more, by hand, beside the files there: 7,500 bytes in 5 files.
      writeFileSync(join(home.env.PEMRIK_DRIVE, "personal", "copied.txt"), "x".repeat(7474));
      await until(async () => (await sidebarSize()) === "7.5 KB", patience, "the sidebar to show the new size");

      const drive = await xpath(driver, "//*[@data-testid='drive-content']//button[.//span[.='Personal']]");
      assert.match(await drive.getAttribute("textContent"), /7\.5 KB · 1 source/);

      await nav(driver, "Storage");
      const storage = await xpath(driver, "//section[@aria-label='Personal']");
      await until(async () => (await storage.getAttribute("textContent")).includes("Files in Personal"), patience, "the vault's own files");
      const kept = await storage.getAttribute("textContent");
      assert.match(kept, /^Personal7\.5 KB/);
      assert.doesNotMatch(kept, /Nothing here yet/);

      await nav(driver, "AI access");
      const access = await xpath(driver, "//li[.//span[contains(., 'Personal')]]");
      await until(async () => (await access.getAttribute("textContent")).includes("5 files · 7.5 KB"), patience, "the caption");
      assert.equal(await sidebarSize(), "7.5 KB");
      await shot(driver, "sizes-alike");
    });
  } finally {
    home.remove();
  }
});
