// Opening what an Activity entry touched, in the real window: a folder opens in the drive
// browser, a mail message's folder opens there with its message shown, and a file opens in
// its folder with its preview. PEMRIK_E2E_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { clickX, nav, shot, waitText, xpath } from "./page.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

const mail = "/personal/gmail/ann@example.com/2024/05/12 Flight to Lisbon";

function prepareDrive(home) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  mkdirSync(join(drive, "work", "Taxes"), { recursive: true });
  writeFileSync(join(drive, "work", "Taxes", "receipt.txt"), "Receipt for the ferry\n");
  mkdirSync(join(drive, "work", "notes"), { recursive: true });
  writeFileSync(join(drive, "work", "notes", "plan.md"), "# Plan\n");
  mkdirSync(join(drive, mail), { recursive: true });
  writeFileSync(join(drive, mail, "message.md"), "---\nfrom: Ann <ann@example.com>\nsubject: Flight to Lisbon\n---\n\nThe flight leaves at nine.\n");
  writeFileSync(
    join(drive, ".pemrik", "config.toml"),
    'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n\n[[vault]]\nid = "work"\nname = "Work"\n',
  );
  const at = (minutes) => new Date(Date.now() - minutes * 60000).toISOString();
  const lines = [
    { at: at(3), actor: "ai", client: "claude", tool: "ls", detail: "ls /work/Taxes", paths: ["/work/Taxes"] },
    { at: at(2), actor: "ai", client: "claude", tool: "cat", detail: `cat ${mail}`, paths: [mail] },
    { at: at(1), actor: "ai", client: "claude", tool: "cat", detail: "cat /work/notes/plan.md", paths: ["/work/notes/plan.md"] },
  ];
  writeFileSync(join(drive, ".pemrik", "activity.jsonl"), lines.map((line) => JSON.stringify(line)).join("\n") + "\n");
}

// The path of the drive browser's open folder, from its breadcrumb.
const openFolder = (driver) =>
  driver.executeScript("const here = document.querySelector(\"nav[aria-label='Folder path'] button[aria-current=page]\"); return here && here.dataset.dropFolder");
const touched = (path) => `//ul[@aria-label='Files and folders touched']//button[@title='${path}']`;

test("an Activity entry's folder, mail message and file open where they are", async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Activity");
      await waitText(driver, "Opened folder /work/Taxes");
      await shot(driver, "activity-paths");

      // A folder opens at itself, its files listed.
      await clickX(driver, touched("/work/Taxes"));
      await until(async () => (await openFolder(driver)) === "/work/Taxes", patience, "the Taxes folder open");
      await xpath(driver, "//*[@role='row' and @data-path='/work/Taxes/receipt.txt']");
      assert.equal((await driver.findElements(By.xpath("//*[@role='dialog' and @aria-label='File in Drive']"))).length, 0);
      await shot(driver, "activity-opened-folder");

      // A mail message's folder opens at itself with the message shown.
      await nav(driver, "Activity");
      await clickX(driver, touched(mail));
      const sheet = "//*[@role='dialog' and @aria-label='File in Drive']";
      await xpath(driver, `${sheet}//*[@data-testid='preview-pane' and @data-path='${mail}/message.md']`);
      await until(async () => (await openFolder(driver)) === mail, patience, "the message's folder open");
      await waitText(driver, "The flight leaves at nine.");
      await shot(driver, "activity-opened-message");

      // A file opens in its folder with its preview.
      await nav(driver, "Activity");
      await clickX(driver, touched("/work/notes/plan.md"));
      await xpath(driver, `${sheet}//*[@data-testid='preview-pane' and @data-path='/work/notes/plan.md']`);
      await until(async () => (await openFolder(driver)) === "/work/notes", patience, "the notes folder open");
    });
  } finally {
    home.remove();
  }
});
