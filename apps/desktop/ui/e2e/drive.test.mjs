// The front end's shell and the Drive screen in the real window on a prepared drive: the
// strip and the sidebar, adding a vault, the sidebar flag kept across a restart, and a
// person's way through a folder: previews of a text and a picture, rename, new folder,
// move and trash.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";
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

// A folder of the Personal vault with a text and a real JPEG made by libvips.
function prepareFolder(home) {
  const taxes = join(home.env.PEMRIK_DRIVE, "personal", "Taxes");
  mkdirSync(taxes, { recursive: true });
  writeFileSync(join(taxes, "notes.txt"), "Hello from the drive\nSecond line\n");
  const noise = join(home.home, "noise.v");
  execFileSync("vips", ["gaussnoise", noise, "96", "64", "--mean", "128", "--sigma", "40"]);
  execFileSync("vips", ["cast", noise, join(taxes, "photo.jpg"), "uchar"]);
  rmSync(noise);
  return taxes;
}

const row = (path) => `[role=row][data-path='${path}']`;
const clickX = (driver, xpath) =>
  until(async () => {
    await (await driver.findElement(By.xpath(xpath))).click();
    return true;
  }, patience, `clicking ${xpath}`);
const keys = (driver, ...sequence) =>
  until(async () => {
    await (await driver.findElement(By.css("[role=grid]"))).sendKeys(...sequence);
    return true;
  }, patience, "typing into the listing");
const typeName = (driver, label, name) =>
  until(async () => {
    const field = await driver.findElement(By.css(`input[aria-label='New name for ${label}']`));
    // this driver keeps Control held after a chord, so the old name is erased key by key
    await field.sendKeys(Key.END, ...Array(label.length).fill(Key.BACK_SPACE), name, Key.ENTER);
    return true;
  }, patience, `renaming ${label}`);
// A blank window compresses to a few hundred bytes; a page of rows and cards to several thousand.
async function shot(driver, name) {
  const png = await until(async () => {
    const taken = Buffer.from(await driver.takeScreenshot(), "base64");
    return taken.length > 3000 && taken;
  }, patience, `a ${name} screenshot with something on it`);
  if (process.env.PEMRIK_E2E_SHOTS) writeFileSync(join(process.env.PEMRIK_E2E_SHOTS, `${name}.png`), png);
}
const onDisk = (file, what) => until(async () => existsSync(file), patience, what);

test("a folder in the Drive screen: previews, rename, new folder, move and trash", async () => {
  const home = makeHome();
  prepareDrive(home);
  const taxes = prepareFolder(home);
  try {
    await withWindow(home, async (driver) => {
      await clickX(driver, "//nav[@id='main-sidebar']//button[contains(., 'Personal')]");
      await find(driver, "button[aria-label='More for Taxes']");
      await shot(driver, "drive-vault");
      await clickX(driver, "//button[.//span[.='Taxes']]");
      await find(driver, row("/personal/Taxes/notes.txt"));

      // a text, then a picture, in the pane beside the listing
      await click(driver, row("/personal/Taxes/notes.txt"));
      await until(async () => (await text(driver, "[data-testid=preview-text]")).includes("Hello from the drive"), patience, "the text preview");
      await click(driver, row("/personal/Taxes/photo.jpg"));
      const drawn = await until(
        () => driver.executeScript("const img = document.querySelector('aside img'); return img && img.complete && img.naturalWidth"),
        patience,
        "the picture preview",
      );
      assert.equal(drawn, 96);
      await shot(driver, "drive-folder");

      // rename with Enter
      await click(driver, row("/personal/Taxes/notes.txt"));
      await keys(driver, Key.ENTER);
      await typeName(driver, "notes.txt", "renamed.txt");
      await onDisk(join(taxes, "renamed.txt"), "the renamed file")
      assert.equal(existsSync(join(taxes, "notes.txt")), false);
      await find(driver, row("/personal/Taxes/renamed.txt"));

      // a new folder opens its name field
      await click(driver, "#screen-header button[title^='New folder']");
      await typeName(driver, "untitled folder", "Receipts");
      await onDisk(join(taxes, "Receipts"), "the new folder");
      await find(driver, row("/personal/Taxes/Receipts"));

      // Move… into the new folder through the dialog's tree
      await click(driver, row("/personal/Taxes/renamed.txt"));
      await clickX(driver, "//button[.='Move…']");
      await click(driver, "[role=dialog] button[aria-label='Expand Personal']");
      await click(driver, "[role=dialog] button[aria-label='Expand Taxes']");
      await clickX(driver, "//div[@role='dialog']//button[.//span[.='Receipts']]");
      await clickX(driver, "//div[@role='dialog']//button[.='Move here']");
      await onDisk(join(taxes, "Receipts", "renamed.txt"), "the moved file");
      await until(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, patience, "the dialog to close");

      // trash with Delete: the file leaves the drive for this home's Trash
      await click(driver, row("/personal/Taxes/photo.jpg"));
      await keys(driver, Key.DELETE);
      await until(async () => !existsSync(join(taxes, "photo.jpg")), patience, "the picture to leave the drive");
      const trash = join(home.env.XDG_DATA_HOME, "Trash", "files");
      assert.ok(existsSync(trash) && readdirSync(trash).includes("photo.jpg"), "the picture is in the Trash");
      await until(async () => (await driver.findElements(By.css(row("/personal/Taxes/photo.jpg")))).length === 0, patience, "the row to go");
    });
  } finally {
    home.remove();
  }
});
