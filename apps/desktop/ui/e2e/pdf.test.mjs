// PDFs in the preview pane of the real window, drawn by pdf.js: a 30-page file made by
// Ghostscript shows its last page once scrolled to with the mouse wheel (its first page let
// go by then), a word of it is selected by a double click, a damaged file shows the viewer's
// sentence and the text fallback, and a PDF an Ask answer names opens beside the thread on
// the page that holds the question's words, marked. The answer comes from the Ask library's
// scripted fake on loopback. PEMRIK_E2E_SHOTS names a folder for the screenshots.
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import { startFake } from "../../../../libs/pemrik-ask/tests/js/fakes.mjs";
import { clickX, nav, shot, waitText, xpath } from "./page.mjs";
import { makeHome, patience, until, withWindow, workVaultAskingFake } from "./window.mjs";

// A PDF of these pages made by Ghostscript from PostScript, each line of a page 30 points
// below the one before.
function makePdf(file, pages) {
  const escaped = (line) => line.replace(/[()\\]/g, "\\$&");
  const body = pages
    .map((lines) => lines.map((line, i) => `72 ${700 - 30 * i} moveto (${escaped(line)}) show`).join("\n") + "\nshowpage")
    .join("\n");
  const source = `${file}.ps`;
  writeFileSync(source, `%!PS\n/Helvetica findfont 20 scalefont setfont\n${body}\n`);
  execFileSync("ps2pdf", [source, file]);
  rmSync(source);
}

function prepareDrive(home, base) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  const folder = join(drive, "work", "Lease");
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(drive, ".pemrik", "config.toml"), workVaultAskingFake(base));
  makePdf(join(folder, "handbook.pdf"), Array.from({ length: 30 }, (_, i) => [`Handbook page ${i + 1}`, `Chapter ${i + 1} of thirty`]));
  // a real PDF cut after its first object, with other bytes after it
  const whole = join(home.home, "whole.pdf");
  makePdf(whole, [["Nothing to see"]]);
  writeFileSync(join(folder, "damaged.pdf"), Buffer.concat([readFileSync(whole).subarray(0, 400), Buffer.from("not the rest of a PDF\n")]));
  rmSync(whole);
  // dropped on the window, which keeps its text for the drive search
  const lease = join(home.home, "lease.pdf");
  makePdf(lease, [["Lease for the flat", "Signed in March"], ["Payments", "The deposit is 900 euros", "Rent is due monthly"], ["Signatures"]]);
  return lease;
}

const dragFiles = process.env.PEMRIK_DRAG_FILES;
const chat = (content) => ({ chat: { model: "local-model", content } });
const viewer = "aside [data-testid=pdf-viewer]";
const pageOf = (number) => `${viewer} [data-page='${number}']`;
const drawn = (driver, number) =>
  driver.executeScript(`return !!document.querySelector("${pageOf(number)}[data-drawn]")`);
// The pixels of a page's picture that are not white paper, as pdf.js drew it.
const inked = (driver, number) =>
  driver.executeScript(`
    const canvas = document.querySelector("${pageOf(number)} canvas");
    if (!canvas || canvas.width === 0) return 0;
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let dark = 0;
    for (let i = 0; i < pixels.length; i += 4) if (pixels[i + 3] > 0 && pixels[i] + pixels[i + 1] + pixels[i + 2] < 600) ++dark;
    return dark;`);
// The text pieces of a page's text layer.
const pieces = (driver, number) =>
  driver.executeScript(`return [...document.querySelectorAll("${pageOf(number)} .pdf-text span")].map((s) => s.textContent)`);
const row = (path) => `[role=row][data-path='${path}']`;
const click = (driver, css) =>
  until(async () => {
    await (await driver.findElement(By.css(css))).click();
    return true;
  }, patience, `clicking ${css}`);

test("PDFs in the preview: every page of a long one, selectable text, a damaged one's fallback, and a cited one with its terms marked", { skip: !dragFiles && "PEMRIK_DRAG_FILES is not set" }, async () => {
  const fake = await startFake({
    answers: [chat(["The deposit is in `/work/Lease/lease.pdf`."]), chat(["Lease deposit"])],
  });
  const home = makeHome();
  const lease = prepareDrive(home, fake.base);
  try {
    await withWindow(home, async (driver) => {
      await clickX(driver, "//nav[@id='main-sidebar']//button[contains(., 'Work')]");
      await clickX(driver, "//button[.//span[.='Lease']]");
      await until(async () => (await driver.findElements(By.css(row("/work/Lease/handbook.pdf")))).length > 0, patience, "the folder's listing");
      // The lease comes in as a file manager's drop, which keeps its text for the drive search.
      const listed = await driver.findElement(By.css(row("/work/Lease/handbook.pdf")));
      const place = await driver.manage().window().getRect();
      const spot = await listed.getRect();
      await promisify(execFile)(dragFiles, [String(Math.round(place.x + spot.x + spot.width / 2)), String(Math.round(place.y + spot.y + spot.height / 2)), lease], { timeout: 30000 });
      await until(async () => (await driver.findElements(By.css(row("/work/Lease/lease.pdf")))).length > 0, patience, "the dropped lease");

      // The long file: 30 pages in the box, the first drawn with its text, the last not yet.
      await click(driver, row("/work/Lease/handbook.pdf"));
      await until(() => drawn(driver, 1), patience, "the first page");
      const pages = await driver.findElements(By.css(`${viewer} [data-page]`));
      assert.equal(pages.length, 30);
      assert.equal(await (await driver.findElement(By.css(`${viewer}`))).getAttribute("data-state"), "shown");
      assert.deepEqual(await pieces(driver, 1), ["Handbook page 1", "Chapter 1 of thirty"]);
      assert.ok((await inked(driver, 1)) > 200, "the first page's picture shows its text");
      assert.equal(await drawn(driver, 30), false);
      assert.equal((await driver.findElement(By.css(viewer)).getRect()).height, 640);
      assert.match(await driver.findElement(By.css("aside")).getAttribute("textContent"), /If pages don't appear, use Open to see the original\./);
      await shot(driver, "pdf-first-page");

      // The mouse wheel over the box (xdotool's button 5 on the X display), to its end.
      const area = await (await driver.findElement(By.css(viewer))).getRect();
      execFileSync("xdotool", ["mousemove", "--sync", String(Math.round(place.x + area.x + area.width / 2)), String(Math.round(place.y + area.y + area.height / 2))]);
      const atEnd = () => driver.executeScript(`const box = document.querySelector("${viewer}"); return box.scrollTop > 0 && box.scrollTop + box.clientHeight >= box.scrollHeight - 2`);
      await until(async () => {
        execFileSync("xdotool", ["click", "--repeat", "10", "--delay", "20", "5"]);
        return atEnd();
      }, patience, "the box scrolled to its end");
      await until(() => drawn(driver, 30), patience, "the last page after scrolling");
      assert.deepEqual(await pieces(driver, 30), ["Handbook page 30", "Chapter 30 of thirty"]);
      assert.ok((await inked(driver, 30)) > 200, "the last page's picture shows its text");
      assert.equal(await drawn(driver, 1), false, "the first page is let go far from the view");
      await shot(driver, "pdf-last-page");

      // A double click on a word of the last page selects it.
      const line = await driver.executeScript(`return [...document.querySelectorAll("${pageOf(30)} .pdf-text span")].find((s) => s.textContent.startsWith("Chapter"))`);
      await driver.actions().doubleClick(line).perform();
      const selected = (await driver.executeScript("return window.getSelection().toString()")).trim();
      assert.ok(["Chapter", "30", "of", "thirty"].includes(selected), `a word of the line is selected: "${selected}"`);

      // A damaged file: the viewer's sentence and the text fallback inside the box, the hint below.
      await click(driver, row("/work/Lease/damaged.pdf"));
      const failed = await until(async () => (await driver.findElements(By.css(`${viewer}[data-state=failed]`)))[0], patience, "the damaged file's fallback");
      const inside = await failed.getAttribute("textContent");
      assert.match(inside, /PDF pages aren't available in this viewer\. Use Open to see the original\./);
      assert.match(inside, /There's no text to show for this file\. Open it to see the original\./);
      assert.match(await driver.findElement(By.css("aside")).getAttribute("textContent"), /If pages don't appear, use Open to see the original\./);
      await shot(driver, "pdf-damaged");

      // Ask names the lease: it opens beside the thread on its second page, the words marked.
      await nav(driver, "Ask");
      await waitText(driver, "Ask anything about your digital life.");
      const message = await xpath(driver, "//textarea[@aria-label='Message' and not(@disabled)]");
      await message.sendKeys("Where is my deposit?", Key.ENTER);
      await clickX(driver, "//div[@data-role='answer']//button[@title='/work/Lease/lease.pdf']");
      await until(() => drawn(driver, 2), patience, "the cited file's second page");
      const marked = await until(
        async () => {
          const found = await driver.executeScript(`return [...document.querySelectorAll("${viewer} mark")].map((m) => [m.closest("[data-page]").dataset.page, m.textContent])`);
          return found.length > 0 && found;
        },
        patience,
        "the marked terms",
      );
      assert.deepEqual(marked, [["2", "deposit"]]);
      const top = await driver.executeScript(`
        const box = document.querySelector("${viewer}");
        return box.querySelector("[data-page='2']").offsetTop - box.scrollTop;`);
      assert.ok(Math.abs(top - 8) <= 2, `the box opens at the second page (${top} px from its top)`);
      await shot(driver, "pdf-ask-terms");
    });
  } finally {
    home.remove();
    await fake.close();
  }
});
