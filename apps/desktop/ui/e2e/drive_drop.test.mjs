// Files dragged onto the Drive screen from another program: drag-files (a GTK drag source of
// the tests) drags a file from outside the window onto a vault's listing, letting go only
// once the window has answered that it takes the drop; the file is then in the vault.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import { clickX } from "./page.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

const dragFiles = process.env.PEMRIK_DRAG_FILES;

test("a file dragged from another program onto a vault is added to it", { skip: !dragFiles && "PEMRIK_DRAG_FILES is not set" }, async () => {
  const home = makeHome();
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  mkdirSync(join(drive, "personal"), { recursive: true });
  writeFileSync(join(drive, "personal", "hello.md"), "# Hello\n");
  writeFileSync(join(drive, ".pemrik", "config.toml"), 'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n');
  const outside = join(home.home, "Desktop");
  mkdirSync(outside, { recursive: true });
  const dropped = join(outside, "dropped note.txt");
  writeFileSync(dropped, "Dragged in from the file manager\n");
  try {
    await withWindow(home, async (driver) => {
      await clickX(driver, "//nav[@id='main-sidebar']//button[contains(., 'Personal')]");
      const listed = await until(async () => (await driver.findElements(By.css("[role=row][data-path='/personal/hello.md']")))[0], patience, "the vault's listing");
      // The point on the screen: the window's place plus the row's middle in the page.
      const place = await driver.manage().window().getRect();
      const box = await listed.getRect();
      const x = Math.round(place.x + box.x + box.width / 2);
      const y = Math.round(place.y + box.y + box.height / 2);
      await promisify(execFile)(dragFiles, [String(x), String(y), dropped], { timeout: 30000 });
      const added = join(drive, "personal", "dropped note.txt");
      await until(async () => existsSync(added), patience, "the dropped file in the vault");
      assert.equal(readFileSync(added, "utf8"), "Dragged in from the file manager\n");
      await until(async () => (await driver.findElements(By.css("[role=row][data-path='/personal/dropped note.txt']"))).length > 0, patience, "its row");
      assert.equal(existsSync(dropped), true);
    });
  } finally {
    home.remove();
  }
});
