// The intro above the account screen in the real window: with reduced motion (GTK's
// animations off) only the last step shows and drawing stops; three lost WebGL contexts
// within a minute leave the flat pictures alone.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { accountService, fakesFolder } from "./accounts.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

const skip = !(process.env.PEMRIK_SECRET_SERVICE && fakesFolder) && "needs the Secret Service and the account service fake";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const step = (driver) => driver.executeScript("return document.querySelector('[data-testid=intro]')?.dataset.step ?? null");
// A stage is shown while its canvas is on the page and displayed.
const stageShown = (driver) => driver.executeScript("const c = document.querySelector('[data-testid=intro-stage] canvas'); return !!c && c.offsetParent !== null");

async function withAccountScreen(reducedMotion, body) {
  const home = makeHome();
  const service = await accountService();
  home.env.PEMRIK_ACCOUNTS_URL = service.url;
  if (reducedMotion) {
    mkdirSync(join(home.env.XDG_CONFIG_HOME, "gtk-3.0"), { recursive: true });
    writeFileSync(join(home.env.XDG_CONFIG_HOME, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-enable-animations=false\n");
  }
  try {
    await withWindow(home, async (driver) => {
      await until(() => step(driver), patience, "the intro");
      await body(driver);
    });
  } finally {
    service.stop();
    home.remove();
  }
}

test("with reduced motion only the last step shows, nothing advances, and drawing stops", { skip }, async () => {
  await withAccountScreen(true, async (driver) => {
    assert.equal(await driver.executeScript("return matchMedia('(prefers-reduced-motion: reduce)').matches"), true);
    await until(() => stageShown(driver), patience, "the stage");
    // Ready once its first frame is drawn: the flat pictures below have faded out.
    await until(() => driver.executeScript("return getComputedStyle(document.querySelector('[data-testid=intro] > div')).opacity === '0'"), patience, "the stage to be ready");
    await sleep(1000);
    const intro = await driver.findElement(By.css("[data-testid=intro]"));
    const first = await intro.takeScreenshot();
    await sleep(1000);
    assert.equal(await intro.takeScreenshot(), first, "the stage drew again");
    for (let i = 0; i < 8; i++) {
      assert.equal(await step(driver), "start");
      await sleep(1000);
    }
  });
});

// Known fault, in this window only: once the stage's context is lost, neither restoring it nor
// the renderer on a fresh canvas gets a live context (it is lost at birth, so the renderer
// fails and the guard turns the stage off at the first loss). Plain WebGL contexts made at the
// same moment in the same page are fine, and the same stage recovers twice in MiniBrowser.
test("three lost drawing contexts within a minute turn the stage off and the flat pictures stay", { skip, todo: "the stage doesn't come back after a loss in this window yet" }, async () => {
  await withAccountScreen(false, async (driver) => {
    for (let loss = 1; loss <= 3; loss++) {
      // A lost stage comes back 1.2 s after each of the first two losses (software GL may take
      // a while to compile its shaders again).
      await until(() => stageShown(driver), patience, `the stage before loss ${loss}`);
      const lost = await driver.executeScript(`
        const canvas = document.querySelector('[data-testid=intro-stage] canvas');
        const gl = canvas.getContext('webgl2');
        const extension = gl && gl.getExtension('WEBGL_lose_context');
        if (!extension) return false;
        extension.loseContext();
        return true;`);
      assert.equal(lost, true, "WEBGL_lose_context is there");
      await until(async () => !(await stageShown(driver)), 5000, `the stage to go after loss ${loss}`);
    }
    await sleep(2500);
    assert.equal(await stageShown(driver), false);
    const flat = await driver.executeScript("return getComputedStyle(document.querySelector('[data-testid=intro] > div')).opacity");
    assert.equal(flat, "1");
    assert.ok(await driver.executeScript("return !!document.querySelector('[data-picture]')"));
  });
});
