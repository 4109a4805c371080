// The real window under a virtual X server, driven through WebKitWebDriver: its size, its
// title, the content policy, the navigation rules and the command bridge.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import { makeHome, patience, until, withWindow } from "./window.mjs";

async function ready(driver) {
  await until(() => driver.executeScript("return document.readyState === 'complete' && !!window.__pemrikEvent"), patience, "the page");
}

function windowNames() {
  return execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
}

test("the window opens at 1280 × 800, holds 980 × 620 and keeps its title", async () => {
  const home = makeHome();
  try {
    await withWindow(home, async (driver) => {
      await ready(driver);
      const opened = await driver.executeScript("return [window.innerWidth, window.innerHeight]");
      assert.deepEqual(opened, [1280, 800]);
      const view = () => driver.executeScript("return [window.innerWidth, window.innerHeight]");
      // a size above the minimum is taken as asked, a smaller one stops at the minimum
      await driver.manage().window().setRect({ width: 1100, height: 700 });
      await until(async () => (await view())[0] === 1100, 5000, "the window to take 1100 × 700");
      assert.deepEqual(await view(), [1100, 700]);
      await driver.manage().window().setRect({ width: 500, height: 500 });
      await until(async () => (await view())[0] !== 1100, 5000, "the window to shrink");
      await new Promise((r) => setTimeout(r, 300));
      const [width, height] = await view();
      assert.ok(width >= 980 && height >= 620, `the view became ${width} × ${height}`);
      await driver.executeScript("document.title = 'Something else'");
      await new Promise((r) => setTimeout(r, 300));
      const names = windowNames();
      assert.match(names, /"Pemrik": \("pemrik-desktop"/);
      assert.doesNotMatch(names, /Something else/);
    });
  } finally {
    home.remove();
  }
});

test("inline scripts are blocked; navigation away and new windows are refused", async () => {
  const home = makeHome();
  try {
    await withWindow(home, async (driver) => {
      await ready(driver);
      const start = await driver.getCurrentUrl();
      assert.equal(start, "pemrik://app/index.html");
      const inline = await driver.executeScript(`
        const script = document.createElement("script");
        script.textContent = "window.__inlineRan = true";
        document.body.appendChild(script);
        let evaluated = false;
        try { evaluated = eval("true"); } catch (e) {}
        return [window.__inlineRan === true, evaluated];`);
      assert.deepEqual(inline, [false, false]);
      const opened = await driver.executeScript("return window.open('https://example.invalid/') === null");
      assert.equal(opened, true);
      for (const target of ["https://example.invalid/", "file:///etc/hostname", "pemrik://other/index.html"]) {
        await driver.executeScript("location.href = arguments[0]", target);
        await new Promise((r) => setTimeout(r, 400));
        assert.equal(await driver.getCurrentUrl(), start, target);
      }
      const handles = await driver.getAllWindowHandles();
      assert.equal(handles.length, 1);
    });
  } finally {
    home.remove();
  }
});

test("an unknown command rejects with its sentence; a known one answers JSON", async () => {
  const home = makeHome();
  try {
    await withWindow(home, async (driver) => {
      await ready(driver);
      const post = (message) =>
        driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           window.webkit.messageHandlers.invoke.postMessage(arguments[0]).then(
             (reply) => done({ reply }),
             (error) => done({ error: typeof error === "string" ? error : error.message }));`,
          message,
        );
      assert.deepEqual(await post(JSON.stringify({ cmd: "nope", args: {} })), { error: "Command nope not found" });
      const status = await post(JSON.stringify({ cmd: "drive_status", args: {} }));
      assert.equal(typeof status.reply, "string");
      assert.equal(JSON.parse(status.reply).root, home.env.PEMRIK_DRIVE);
      assert.ok((await post("not json")).error);
    });
  } finally {
    home.remove();
  }
});
