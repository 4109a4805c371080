// The Storage screen and the storage sections of Settings in the real window: old mail years
// archived and a service's data moved to the Trash; the drive moved to the preview cloud, its
// recovery key shown once, an export through the system's save dialog (cancelled, typed as a
// person would, then over the same file: replacing it declined, then agreed), what Pemrik
// reads, and the drive encrypted and locked. The keychain is the Secret Service the test run
// is given. PEMRIK_E2E_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { cancelDialog, clickX, nav, pickInDialog, saveOverInDialog, shot, waitText, xpath } from "./page.mjs";
import { fuse, keyring, makeHome, patience, until, withWindow } from "./window.mjs";


// The last five years, this one last: the window reads "older than 2 years" from its own
// clock, so the years follow it.
const thisYear = new Date().getFullYear();
const mailYears = [4, 3, 2, 1, 0].map((back) => thisYear - back);

// A drive with mail of five years in one Gmail account.
function prepareDrive(home) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  for (const year of mailYears) {
    mkdirSync(join(drive, "personal", "gmail", "ann", String(year)), { recursive: true });
    writeFileSync(join(drive, "personal", "gmail", "ann", String(year), "message.md"), `# Mail of ${year}\n`);
  }
  writeFileSync(join(drive, "personal", "notes.md"), "# Notes\n");
  writeFileSync(join(drive, ".pemrik", "config.toml"), 'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n');
}

test("old mail years are archived and a service's data goes to the Trash", async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Storage");
      await waitText(driver, "How it’s kept");
      await waitText(driver, "Gmail");
      await shot(driver, "storage-screen");
      await clickX(driver, "//button[@aria-label='Gmail storage options']");
      await clickX(driver, "//*[@role='menuitem' and .='Archive mail older than 2 years']");
      const modes = join(home.env.PEMRIK_DRIVE, ".pemrik", "modes.json");
      // The years are archived one after another, each written to the modes as it is done.
      const paths = await until(async () => {
        if (!existsSync(modes)) return null;
        const text = JSON.stringify(JSON.parse(readFileSync(modes, "utf8")));
        return text.includes(`/${mailYears[0]}`) && text.includes(`/${mailYears[1]}`) ? text : null;
      }, patience, "the archived years");
      for (const year of mailYears.slice(2)) assert.ok(!paths.includes(`/${year}`), paths);

      await clickX(driver, "//button[@aria-label='Gmail storage options']");
      await clickX(driver, "//*[@role='menuitem' and .='Delete data…']");
      await xpath(driver, "//*[@role='dialog' and @aria-label='Delete Gmail data?']");
      await waitText(driver, "/personal/gmail/ann");
      await clickX(driver, "//*[@role='dialog']//button[.='Move to Trash']");
      await until(async () => !existsSync(join(home.env.PEMRIK_DRIVE, "personal", "gmail", "ann")), patience, "the account folder gone");
      const trashed = execFileSync("trash-list", { env: { ...process.env, ...home.env }, encoding: "utf8" });
      assert.ok(trashed.includes(join("personal", "gmail", "ann")), trashed);
    });
  } finally {
    home.remove();
  }
});

test("the drive moves to the preview cloud, shows its key once, exports through the save dialog and is encrypted and locked", async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Settings");
      await waitText(driver, "Where your drive lives");
      await clickX(driver, "//button[.='Move to cloud' and not(@disabled)]");
      await clickX(driver, "//*[@role='dialog']//button[.='Move to cloud' and not(@disabled)]");
      await waitText(driver, "Kept in the cloud · last synced just now");
      await clickX(driver, "//button[.='Save your recovery key' and not(@disabled)]");
      await clickX(driver, "//*[@role='dialog']//button[.='Show once']");
      const key = await xpath(driver, "//*[@role='dialog']//pre");
      assert.match(await key.getAttribute("textContent"), /^([0-9a-f]{8}-){7}[0-9a-f]{8}$/);
      await clickX(driver, "//*[@role='dialog']//button[.=\"I've saved it\"]");
      await waitText(driver, "The recovery key has already been shown");

      await clickX(driver, "//button[.='Export…']");
      for (const label of ["Passphrase", "Type the passphrase again"]) {
        const field = await xpath(driver, `//*[@role='dialog']//label[.='${label}']/following::input[1]`);
        await field.sendKeys("correct horse");
      }
      await clickX(driver, "//*[@role='dialog']//button[.='Choose where to save…' and not(@disabled)]");
      await cancelDialog("Export your drive");
      await xpath(driver, "//*[@role='dialog' and @aria-label='Export your drive']");
      const file = join(home.home, "Backup.pemrik");
      await clickX(driver, "//*[@role='dialog']//button[.='Choose where to save…' and not(@disabled)]");
      await pickInDialog("Export your drive", file);
      await waitText(driver, `Export saved to ${file}`);
      assert.equal(readFileSync(file).subarray(0, 8).toString(), "PEMRIK01");

      // The same file again: the save dialog asks whether to replace it. Declined, the dialog
      // stays for another name and, cancelled, nothing is written; agreed, the export takes the
      // file's place.
      const first = readFileSync(file);
      await clickX(driver, "//button[.='Export…']");
      for (const label of ["Passphrase", "Type the passphrase again"]) {
        const field = await xpath(driver, `//*[@role='dialog']//label[.='${label}']/following::input[1]`);
        await field.sendKeys("correct horse");
      }
      await clickX(driver, "//*[@role='dialog']//button[.='Choose where to save…' and not(@disabled)]");
      await saveOverInDialog("Export your drive", file, false);
      await cancelDialog("Export your drive");
      await xpath(driver, "//*[@role='dialog' and @aria-label='Export your drive']");
      assert.ok(readFileSync(file).equals(first), "the declined export left the file as it was");
      await clickX(driver, "//*[@role='dialog']//button[.='Choose where to save…' and not(@disabled)]");
      await saveOverInDialog("Export your drive", file, true);
      await until(async () => !readFileSync(file).equals(first), patience, "the export to replace the file");
      await until(async () => (await driver.findElements(By.xpath("//*[@role='dialog' and @aria-label='Export your drive']"))).length === 0, patience, "the export dialog to close");
      assert.equal(readFileSync(file).subarray(0, 8).toString(), "PEMRIK01");

      // What Pemrik reads, beside where the drive lives: the switch shows the folder mode.
      await waitText(driver, "What Pemrik reads");
      await xpath(driver, "//*[@role='switch' and @aria-label='Read my whole computer' and @aria-checked='false']");

      if (!keyring || !fuse) return;
      await clickX(driver, "//button[.='Encrypt my drive']");
      await clickX(driver, "//*[@role='dialog']//button[.='Encrypt']");
      await waitText(driver, "Your drive is encrypted");
      await clickX(driver, "//*[@role='dialog']//button[.=\"I've saved my recovery key\"]");
      await clickX(driver, "//button[.='Lock now']");
      await waitText(driver, "until you unlock it.");
    });
  } finally {
    home.remove();
  }
});
