// The intro above the account screen in the real window: with reduced motion (GTK's
// animations off) only the last step shows and drawing stops; three lost WebGL contexts
// within a minute leave the flat pictures alone.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { accountService, fakesFolder } from "./accounts.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

const skip = !(process.env.PEMRIK_SECRET_SERVICE && fakesFolder) && "needs the Secret Service and the account service fake";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const step = (driver) => driver.executeScript("return document.querySelector('[data-testid=intro]')?.dataset.step ?? null");
// A stage is shown while its canvas is on the page and displayed.
const stageShown = (driver) => driver.executeScript("const c = document.querySelector('[data-testid=intro-stage] canvas'); return !!c && c.offsetParent !== null");
// The flat pictures' opacity: "0" once the stage has reported its first frame, "1" without it.
const flatOpacity = (driver) => driver.executeScript("return getComputedStyle(document.querySelector('[data-testid=intro] > div')).opacity");
const stageReady = async (driver) => (await stageShown(driver)) && (await flatOpacity(driver)) === "0";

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
    await until(() => stageReady(driver), patience, "the stage to be ready");
    // The whole window, since this WebKit's element shots leave a WebGL canvas out; without a
    // blinking caret in the focused field, nothing else on the page moves.
    await driver.executeScript("document.activeElement?.blur()");
    await sleep(1000);
    const first = await driver.takeScreenshot();
    await sleep(1000);
    assert.equal(await driver.takeScreenshot(), first, "the stage drew again");
    for (let i = 0; i < 8; i++) {
      assert.equal(await step(driver), "start");
      await sleep(1000);
    }
  });
});

test("three lost drawing contexts within a minute turn the stage off and the flat pictures stay", { skip }, async () => {
  await withAccountScreen(false, async (driver) => {
    for (let loss = 1; loss <= 3; loss++) {
      // The first two losses are followed by a fresh canvas 1.2 s later, ready once it has drawn
      // (software GL may take a while to compile its shaders again).
      await until(() => stageReady(driver), patience, `the stage to be ready before loss ${loss}`);
      // The page notes the moment the lost canvas leaves, however briefly, so a busy machine's
      // slow polling can't miss it.
      const lost = await driver.executeScript(`
        const canvas = document.querySelector('[data-testid=intro-stage] canvas');
        const gl = canvas.getContext('webgl2');
        const extension = gl && gl.getExtension('WEBGL_lose_context');
        if (!extension) return false;
        window.__stageGone = false;
        const watch = new MutationObserver(() => {
          if (!canvas.isConnected) {
            window.__stageGone = true;
            watch.disconnect();
          }
        });
        watch.observe(document.body, { childList: true, subtree: true });
        extension.loseContext();
        return true;`);
      assert.equal(lost, true, "WEBGL_lose_context is there");
      await until(() => driver.executeScript("return window.__stageGone"), 5000, `the lost canvas to go after loss ${loss}`);
    }
    await sleep(2500);
    assert.equal(await stageShown(driver), false);
    assert.equal(await flatOpacity(driver), "1");
    assert.ok(await driver.executeScript("return !!document.querySelector('[data-picture]')"));
  });
});
