// The steps every window flow takes on a page: find or click by XPath, wait for a text, go to
// a screen through the sidebar, take a screenshot that isn't blank (into the folder
// PEMRIK_E2E_SHOTS names, when it is set), and answer the system's file dialogs (and a save
// dialog's question whether to replace a file) as a person would, by keyboard.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { patience, until } from "./window.mjs";

export const xpath = (driver, path) => until(async () => (await driver.findElements(By.xpath(path)))[0], patience, path);
export const pageText = (driver) => driver.executeScript("return document.body.innerText");
// A click that keeps failing says why the last one failed and what the page showed. A
// disabled element is waited for: WebDriver would click it without error and nothing would
// happen, which reads later as a command that never answered.
export const clickX = async (driver, path) => {
  let last = "none was found";
  try {
    return await until(async () => {
      try {
        const element = await driver.findElement(By.xpath(path));
        if (!(await element.isEnabled())) {
          last = "it is disabled";
          return false;
        }
        await element.click();
        return true;
      } catch (failure) {
        last = String(failure.message).split("\n")[0];
        return false;
      }
    }, patience, `clicking ${path}`);
  } catch (failure) {
    const page = await pageText(driver).catch(() => "");
    throw new Error(`${failure.message} (the last try: ${last}); the page says: ${page}`);
  }
};
export const waitText = async (driver, words) => {
  try {
    return await until(async () => (await pageText(driver)).includes(words), patience, `"${words}"`);
  } catch (failure) {
    throw new Error(`${failure.message}; the page says: ${await pageText(driver).catch(() => "")}`);
  }
};
// Goes to a screen through the sidebar: clicks until the header says the screen is shown,
// closing a dialog that stands in the way (a dialog over the sidebar would take the click).
export const nav = async (driver, label) => {
  try {
    return await until(async () => {
      // A dialog over the sidebar would take the click.
      if ((await driver.findElements(By.css("[role='dialog']"))).length > 0) await driver.actions().sendKeys(Key.ESCAPE).perform();
      await (await driver.findElement(By.xpath(`//*[@id='main-sidebar']//button[contains(., '${label}')]`))).click();
      const end = Date.now() + 2000;
      while (Date.now() < end) {
        const heading = await driver.findElement(By.css("header h1")).getAttribute("textContent").catch(() => "");
        if (heading === label) return true;
        await new Promise((r) => setTimeout(r, 50));
      }
      return false;
    }, patience, `the ${label} screen`);
  } catch (failure) {
    throw new Error(`${failure.message}; the page says: ${await pageText(driver).catch(() => "")}`);
  }
};

export async function shot(driver, name) {
  const folder = process.env.PEMRIK_E2E_SHOTS;
  // What the page says is drawn a frame later; a blank first picture is taken again.
  let png;
  for (let attempt = 0; attempt < 20; ++attempt) {
    await driver.executeAsyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 100)));");
    png = Buffer.from(await driver.takeScreenshot(), "base64");
    if (png.length > 3000) break;
  }
  if (folder) writeFileSync(join(folder, `${name}.png`), png);
  // A blank window compresses to a few hundred bytes; any page of text to several thousand.
  assert.ok(png.length > 3000, `the ${name} screenshot has something on it (${png.length} bytes)`);
}

const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();

// The ids of the visible windows a search of xdotool finds (none while no window matches). A
// window that goes away while the search walks the display's windows ends it with an X error,
// which says nothing of the windows looked for: the search is made again.
function searchWindows(...args) {
  for (let attempt = 0; ; ++attempt) {
    const found = spawnSync("xdotool", ["search", "--onlyvisible", ...args], { encoding: "utf8" });
    if (found.stderr.includes("X Error") && attempt < 20) continue;
    const ids = found.status === 0 ? found.stdout.trim() : "";
    return ids ? ids.split("\n") : [];
  }
}

// The window id of the system's dialog of that title, or none while it isn't shown.
function systemDialog(title) {
  return searchWindows("--name", title).at(-1) ?? null;
}

// Waits for the system's dialog of that title, then sends it the keys until it has closed:
// keys that come while the dialog is still setting itself up can be lost.
async function answerDialog(title, what, keys) {
  await until(async () => systemDialog(title), patience, `the dialog "${title}"`);
  await until(async () => {
    const dialog = systemDialog(title);
    if (!dialog) return true;
    xdotool("windowfocus", "--sync", dialog);
    await keys();
    await new Promise((r) => setTimeout(r, 500));
    return !systemDialog(title);
  }, patience, `${what} in "${title}"`);
}

// Types the path into the system's file dialog's location field and confirms it.
async function typeLocation(path) {
  xdotool("key", "ctrl+l");
  await new Promise((r) => setTimeout(r, 200));
  xdotool("key", "ctrl+a");
  xdotool("type", "--delay", "10", path);
  await new Promise((r) => setTimeout(r, 200));
  xdotool("key", "Return");
}

// Picks the file in the system's file dialog of that title (or names the file to save): open
// its location field, type the path and confirm.
export async function pickInDialog(title, path) {
  await answerDialog(title, `picking ${path}`, () => typeLocation(path));
}

// Picks the folder in the system's folder dialog of that title: from the home folder (in
// Recent a typed path is not taken), its path typed in the location field and confirmed.
export async function pickFolderInDialog(title, path) {
  await answerDialog(title, `picking the folder ${path}`, async () => {
    xdotool("key", "alt+Home");
    await new Promise((r) => setTimeout(r, 300));
    await typeLocation(path);
  });
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));
// The visible windows of the X display: every window of GTK has a class name.
function visibleWindows() {
  return searchWindows("--classname", ".");
}

// Names a file that exists in the system's save dialog of that title, then answers the
// question the dialog asks in a window of its own: Replace (Return, its default) or Cancel
// (Escape), which leaves the save dialog open for another name.
export async function saveOverInDialog(title, path, replace) {
  await until(async () => systemDialog(title), patience, `the dialog "${title}"`);
  const before = new Set(visibleWindows());
  let question = null;
  await until(async () => {
    xdotool("windowfocus", "--sync", systemDialog(title));
    await typeLocation(path);
    // keys typed while the question is already on its way would answer it: wait long for it
    for (let waited = 0; waited < 5000 && !question; waited += 250) {
      await pause(250);
      question = visibleWindows().find((id) => id && !before.has(id)) ?? null;
    }
    return question !== null;
  }, patience, `the question whether to replace ${path}`);
  await until(async () => {
    if (!visibleWindows().includes(question)) return true;
    xdotool("windowfocus", "--sync", question);
    xdotool("key", replace ? "Return" : "Escape");
    await pause(500);
    return !visibleWindows().includes(question);
  }, patience, `${replace ? "replacing" : "keeping"} ${path}`);
}

// Closes the system's dialog of that title as a person would, with Escape.
export async function cancelDialog(title) {
  await answerDialog(title, "cancelling", async () => xdotool("key", "Escape"));
}

// Runs a command through the page's bridge; its reply, or {error} with the sentence.
export const invoke = (driver, cmd, args = {}) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({cmd: arguments[0], args: arguments[1]}))
       .then((reply) => done({reply: JSON.parse(reply)}), (error) => done({error: String(error.message ?? error)}));`,
    cmd,
    args,
  );
