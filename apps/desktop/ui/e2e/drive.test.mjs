// The front end's shell and the Drive screen in the real window on a prepared drive: the
// strip and the sidebar, adding a vault, the sidebar flag kept across a restart, and a
// person's way through a folder: previews of a text, a picture, a long CSV, events, a PDF
// drawn by pdf.js and an SVG, rename, new folder, move and trash, badges, copying to
// and pasting from the X clipboard (read and filled by xclip), cut and paste, a copy with a
// failed item, a new album, and the People section.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { nav, shot, xpath } from "./page.mjs";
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

      // an empty vault is deleted from its own page without typing its name
      const travelFolders = () => readdirSync(home.env.PEMRIK_DRIVE).filter((name) => name.startsWith("travel"));
      assert.equal(travelFolders().length, 1);
      await clickX(driver, "//*[@id='screen-header']//button[.='Delete vault…']");
      await xpath(driver, "//*[@role='dialog'][contains(., 'Delete Travel plans?')]");
      await clickX(driver, "//*[@role='dialog']//button[.='Delete vault']");
      await until(async () => !(await text(driver, "#main-sidebar")).includes("Travel plans"), patience, "the vault to leave the sidebar");
      await until(async () => (await text(driver, "header h1")) === "Drive", patience, "the top of the drive");
      assert.deepEqual(travelFolders(), []);
      assert.ok((await driver.executeScript("return window.shownNotices")).includes("Deleted Travel plans"));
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
  const rows = Array.from({ length: 500 }, (_, i) => `${i + 1},item ${i + 1},${(i * 3) % 97}`);
  writeFileSync(join(taxes, "table.csv"), ["number,name,amount", ...rows].join("\n") + "\n");
  const event = (uid, summary, start) => ["BEGIN:VEVENT", `UID:${uid}`, `DTSTART:${start}`, `SUMMARY:${summary}`, "END:VEVENT"];
  const calendar = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Pemrik tests//EN", ...event("a", "Dentist", "20260310T090000Z"), ...event("b", "Tax deadline", "20260415T170000Z"), "END:VCALENDAR"];
  writeFileSync(join(taxes, "events.ics"), calendar.join("\r\n") + "\r\n");
  // a script inside a picture must never run in the page
  writeFileSync(
    join(taxes, "drawing.svg"),
    '<svg xmlns="http://www.w3.org/2000/svg" width="80" height="40"><script>top.svgRan = 1; parent.document.title = "ran";</script><rect width="80" height="40" fill="#0a7d3e"/></svg>',
  );
  const page = join(home.home, "scan.ps");
  writeFileSync(page, "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Scanned receipt) show showpage\n");
  execFileSync("ps2pdf", [page, join(taxes, "scan.pdf")]);
  rmSync(page);
  writeFileSync(join(home.env.PEMRIK_DRIVE, ".pemrik", "people.json"), JSON.stringify({ Ann: ["0a1b:0"] }));
  return taxes;
}

// Every notice shown from here on, as it appears (a notice shows for a few seconds only).
const recordNotices = (driver) =>
  driver.executeScript(`
    window.shownNotices = [];
    new MutationObserver(() => {
      for (const notice of document.querySelectorAll("[role=status], [role=alert]")) {
        const seen = (notice.getAttribute("role") === "alert" ? "error: " : "") + notice.textContent;
        if (!window.shownNotices.includes(seen)) window.shownNotices.push(seen);
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
const notices = (driver) => driver.executeScript("return window.shownNotices");

// The X clipboard as xclip reads it; and filled by an xclip that serves it until it is killed.
const clipboardUris = () => {
  try {
    return execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", "text/uri-list"], { encoding: "utf8", timeout: 5000, stdio: ["ignore", "pipe", "ignore"] });
  } catch {
    return "";
  }
};
function serveClipboard(uris) {
  const xclip = spawn("xclip", ["-i", "-selection", "clipboard", "-t", "text/uri-list"], { stdio: ["pipe", "ignore", "ignore"] });
  xclip.stdin.end(uris.join("\r\n") + "\r\n");
  return () => xclip.kill("SIGKILL");
}
const menu = async (driver, path, item) => {
  await until(async () => {
    await driver.actions().contextClick(await driver.findElement(By.css(row(path)))).perform();
    return true;
  }, patience, `the menu of ${path}`);
  await clickX(driver, `//div[@role='menu']//*[@role='menuitem'][span[1][.='${item}']]`);
};
const rowText = (driver, path) => text(driver, row(path));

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
const onDisk = (file, what) => until(async () => existsSync(file), patience, what);

test("a folder in the Drive screen: previews, rename, new folder, badges, the clipboard, move, copy and trash", async () => {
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

      // "Save to my drive" makes an album of the picture in this folder
      await click(driver, row("/personal/Taxes/photo.jpg"));
      await clickX(driver, "//button[.='Add to album…']");
      // The driver's clear empties the field without the window's state seeing it, so the
      // field's next drawing (the folder's albums arriving) would bring the old name back
      // before the typed one: the name is erased key by key, and typed until the field holds it.
      await until(async () => {
        const name = await driver.findElement(By.xpath("//*[@role='dialog'][contains(., 'Save to my drive')]//label[contains(., 'Album name')]/input"));
        const before = await name.getAttribute("value");
        await name.sendKeys(Key.END, ...Array(before.length).fill(Key.BACK_SPACE), "Receipts 2026");
        return (await name.getAttribute("value")) === "Receipts 2026";
      }, patience, "naming the album");
      await clickX(driver, "//*[@role='dialog']//button[.='Save album']");
      await onDisk(join(taxes, "Receipts 2026.album"), "the album");
      // the new album opens, listing the picture where it is
      await until(async () => (await text(driver, "nav[aria-label='Folder path'] button[aria-current=page]")).includes("Receipts 2026"), patience, "the album");
      await until(async () => (await text(driver, "[role=grid]")).includes("photo.jpg"), patience, "the picture in the album");
      await clickX(driver, "//nav[@aria-label='Folder path']//button[.='Taxes']");
      await find(driver, row("/personal/Taxes/photo.jpg"));

      // trash with Delete: the file leaves the drive for this home's Trash
      await click(driver, row("/personal/Taxes/photo.jpg"));
      await keys(driver, Key.DELETE);
      await until(async () => !existsSync(join(taxes, "photo.jpg")), patience, "the picture to leave the drive");
      const trash = join(home.env.XDG_DATA_HOME, "Trash", "files");
      assert.ok(existsSync(trash) && readdirSync(trash).includes("photo.jpg"), "the picture is in the Trash");
      await until(async () => (await driver.findElements(By.css(row("/personal/Taxes/photo.jpg")))).length === 0, patience, "the row to go");

      // badges from the row's menu
      await recordNotices(driver);
      await menu(driver, "/personal/Taxes/table.csv", "Archive");
      await until(async () => (await rowText(driver, "/personal/Taxes/table.csv")).includes("Archive"), patience, "the Archive badge");
      await menu(driver, "/personal/Taxes/scan.pdf", "Keep on this computer");
      await until(async () => (await rowText(driver, "/personal/Taxes/scan.pdf")).includes("Kept on this computer"), patience, "the kept badge");

      // the pane on a long table, events, a PDF and a picture with a script in it
      await click(driver, row("/personal/Taxes/table.csv"));
      const shownRows = await until(() => driver.executeScript("const t = document.querySelector('aside table'); return t && t.querySelectorAll('tr').length"), patience, "the table preview");
      assert.equal(shownRows, 200);
      assert.match(await text(driver, "aside"), /Preview shows up to 200 rows\./);
      await click(driver, row("/personal/Taxes/events.ics"));
      await find(driver, "aside article[aria-label='Tax deadline']");
      assert.equal((await driver.findElements(By.css("aside article[aria-label='Dentist']"))).length, 1);
      // A PDF's page drawn by pdf.js: text on its picture, the same text in its text
      // layer, and painted on the screen (its own screenshot is not one flat colour).
      await click(driver, row("/personal/Taxes/scan.pdf"));
      const pdfPage = "aside [data-testid=pdf-viewer] [data-page='1']";
      await find(driver, `${pdfPage}[data-drawn]`);
      const inked = await driver.executeScript(`
        const canvas = document.querySelector("${pdfPage} canvas");
        const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
        let dark = 0;
        for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] > 0 && pixels[i] + pixels[i + 1] + pixels[i + 2] < 600) ++dark;
        return dark;`);
      assert.ok(inked > 200, `the page's picture shows its text (${inked} pixels not white)`);
      assert.equal(await text(driver, `${pdfPage} .pdf-text`), "Scanned receipt");
      assert.match(await text(driver, "aside"), /If pages don't appear, use Open to see the original\./);
      const drawnPage = join(home.home, "pdf-page.png");
      writeFileSync(drawnPage, Buffer.from(await (await driver.findElement(By.css(pdfPage))).takeScreenshot(), "base64"));
      const spread = Number(execFileSync("vips", ["deviate", drawnPage], { encoding: "utf8" }));
      assert.ok(spread > 2, `the page on the screen is not blank (deviation ${spread})`);
      rmSync(drawnPage);
      await shot(driver, "drive-pdf");
      await click(driver, row("/personal/Taxes/drawing.svg"));
      const svgWidth = await until(
        () => driver.executeScript("const img = document.querySelector('aside img[alt=\"drawing.svg\"]'); return img && img.complete && img.naturalWidth"),
        patience,
        "the SVG preview",
      );
      assert.ok(svgWidth > 0);
      assert.deepEqual(await driver.executeScript("return [window.svgRan ?? null, document.title, document.querySelectorAll('iframe, embed').length]"), [null, "Pemrik", 0]);

      // Copy puts the file on the X clipboard; a file put there by another program pastes in
      await menu(driver, "/personal/Taxes/table.csv", "Copy");
      await until(async () => clipboardUris().includes(`file://${join(taxes, "table.csv")}`), patience, "xclip to read the copied file");
      const outside = join(home.home, "outside.txt");
      writeFileSync(outside, "from another program\n");
      const stopServing = serveClipboard([`file://${outside}`]);
      try {
        await click(driver, "#screen-header button[title^='Paste']");
        await onDisk(join(taxes, "outside.txt"), "the pasted file");
      } finally {
        stopServing();
      }
      assert.equal(existsSync(outside), true);

      // cut here, paste in Receipts: the file moves
      await find(driver, row("/personal/Taxes/outside.txt"));
      await menu(driver, "/personal/Taxes/outside.txt", "Cut");
      await until(async () => (await driver.findElement(By.css(row("/personal/Taxes/outside.txt"))).getAttribute("class")).includes("opacity-50"), patience, "the cut row to dim");
      await menu(driver, "/personal/Taxes/Receipts", "Paste into folder");
      await onDisk(join(taxes, "Receipts", "outside.txt"), "the moved file");
      assert.equal(existsSync(join(taxes, "outside.txt")), false);

      // Copy to… of two files, one gone from the disk meanwhile: one copied, one error line.
      // Each press is made until the selection it makes shows (again only seconds later, so
      // never as a double click): the copy is then of these two files and no others.
      // A press that fails may still have landed: it too is followed by the wait.
      const selectedRows = () => driver.executeScript("return [...document.querySelectorAll('[role=row][aria-selected=true]')].map((r) => r.dataset.path)");
      const selecting = (press, paths) =>
        until(async () => {
          await press().catch(() => {});
          const shows = async () => JSON.stringify(await selectedRows()) === JSON.stringify(paths);
          return until(shows, 2000, "the selection").catch(() => false);
        }, patience, `selecting ${paths.join(" and ")}`);
      await selecting(async () => (await driver.findElement(By.css(row("/personal/Taxes/events.ics")))).click(), ["/personal/Taxes/events.ics"]);
      await selecting(
        async () => driver.actions().keyDown(Key.SHIFT).click(await driver.findElement(By.css(row("/personal/Taxes/scan.pdf")))).keyUp(Key.SHIFT).perform(),
        ["/personal/Taxes/events.ics", "/personal/Taxes/scan.pdf"],
      );
      rmSync(join(taxes, "scan.pdf"));
      await clickX(driver, "//button[.='Copy to…']");
      await click(driver, "[role=dialog] button[aria-label='Expand Personal']");
      await click(driver, "[role=dialog] button[aria-label='Expand Taxes']");
      await clickX(driver, "//div[@role='dialog']//button[.//span[.='Receipts']]");
      await clickX(driver, "//div[@role='dialog']//button[starts-with(., 'Copy here')]");
      await onDisk(join(taxes, "Receipts", "events.ics"), "the copied file");
      // the dialog keeps the failed line and offers only Close
      const failed = await text(driver, "[role=dialog] [role=alert]");
      assert.match(failed, /scan\.pdf: not found/);
      const shown = await notices(driver);
      assert.ok(shown.includes("Copied 1 item"), `the notices shown: ${JSON.stringify(shown)}`);
      await shot(driver, "drive-copy-failed");
      await clickX(driver, "//*[@role='dialog']//button[.='Close']");
      await until(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, patience, "the dialog to close");

      // the People section of Settings lists the named people and renames them
      await nav(driver, "Settings");
      await xpath(driver, "//ul[@aria-label='Named people']//li[contains(., 'Ann')]");
      // the list is drawn again when its status arrives: the press is made until the dialog shows
      const nameField = await until(async () => {
        const open = await driver.findElements(By.css("#rename-person-name"));
        if (open.length > 0) return open[0];
        await (await driver.findElement(By.xpath("//ul[@aria-label='Named people']//li[contains(., 'Ann')]//button[.='Rename']"))).click();
        return (await driver.findElements(By.css("#rename-person-name")))[0];
      }, patience, "the rename dialog");
      await nameField.sendKeys(Key.END, "a", Key.ENTER);
      await until(async () => JSON.parse(readFileSync(join(home.env.PEMRIK_DRIVE, ".pemrik", "people.json"), "utf8")).Anna, patience, "the new name on disk");
      await xpath(driver, "//ul[@aria-label='Named people']//li[contains(., 'Anna')]");
      await shot(driver, "settings-people");
    });
  } finally {
    home.remove();
  }
});
