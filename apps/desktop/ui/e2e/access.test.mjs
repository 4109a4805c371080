// AI access in the real window: adding Claude Desktop, opening Work to it for reading and
// writing, linking the Claude desktop app, saving an ngrok token (the MCP tests' fake agent
// stands in for ngrok) and copying the app's web link; then filtering, paging and revoking
// on Activity, and a Features switch. PEMRIK_E2E_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";
import { clickX, nav, shot, waitText, xpath } from "./page.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

const fakeNgrok = resolve(import.meta.dirname, "../../../../libs/pemrik-mcp/tests/data/fake-ngrok");

function prepareDrive(home) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  mkdirSync(join(drive, "personal"), { recursive: true });
  mkdirSync(join(drive, "work"), { recursive: true });
  writeFileSync(join(drive, "work", "plan.md"), "# Plan\n");
  writeFileSync(
    join(drive, ".pemrik", "config.toml"),
    'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n\n[[vault]]\nid = "work"\nname = "Work"\n',
  );
  // Forty reads of an app that is added in the test, a minute apart, newest last.
  const lines = [];
  for (let i = 40; i >= 1; --i) {
    const at = new Date(Date.now() - i * 60000).toISOString();
    lines.push(JSON.stringify({ at, actor: "ai", client: "claude-desktop", tool: "cat", detail: `cat /work/plan.md`, paths: ["/work/plan.md"] }));
  }
  writeFileSync(join(drive, ".pemrik", "activity.jsonl"), lines.join("\n") + "\n");
  const bin = join(home.home, "bin");
  mkdirSync(bin, { recursive: true });
  symlinkSync(fakeNgrok, join(bin, "ngrok"));
  home.env.PATH = `${bin}:${process.env.PATH}`;
}


test("AI access, web link, Activity and Features in the window", async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "AI access");
      await waitText(driver, "No AI can use your drive yet");
      await shot(driver, "access-empty");

      await clickX(driver, "//button[.='Add an AI app']");
      const name = await xpath(driver, "//input[@id='add-app-name']");
      await name.sendKeys("Claude Desktop");
      await clickX(driver, "//button[@form='add-app']");
      await until(async () => (await driver.findElement(By.css("select[aria-label=AI]")).getAttribute("value")) === "claude-desktop", patience, "the new app");

      const readWrite = "//li[.//span[contains(., 'Work')]]//button[@role='radio' and .='Read & write']";
      await clickX(driver, readWrite);
      await until(async () => (await driver.findElement(By.xpath(readWrite)).getAttribute("aria-checked")) === "true", patience, "Work at Read & write");
      const settings = readFileSync(join(home.env.PEMRIK_DRIVE, ".pemrik", "config.toml"), "utf8");
      assert.match(settings, /allow = \[\s*"\/work"\s*\]/);

      await clickX(driver, "//button[.='Connect']");
      await waitText(driver, "Connected. Quit the Claude app (Ctrl+Q) and open it again.");
      const claude = JSON.parse(readFileSync(join(home.env.XDG_CONFIG_HOME, "Claude", "claude_desktop_config.json"), "utf8"));
      assert.deepEqual(claude.mcpServers.pemrik.args, ["mcp", "--drive", home.env.PEMRIK_DRIVE, "--client", "claude-desktop"]);
      await waitText(driver, "set it up in Settings");
      await shot(driver, "access-full");

      await nav(driver, "Settings");
      await waitText(driver, "One-time setup, with your own free ngrok account");
      const token = await xpath(driver, "//input[@aria-label='ngrok token']");
      await token.sendKeys("bad");
      await clickX(driver, "//section[@aria-labelledby='settings-web']//button[.='Save']");
      await waitText(driver, "ngrok didn't accept that token");
      await shot(driver, "settings-web-error");
      await clickX(driver, "//button[.='Use a different ngrok token']");
      await (await xpath(driver, "//input[@aria-label='ngrok token']")).sendKeys("good");
      await clickX(driver, "//section[@aria-labelledby='settings-web']//button[.='Save']");
      await waitText(driver, ".ngrok.test");
      await shot(driver, "settings-web-on");

      await nav(driver, "AI access");
      const code = await until(async () => {
        const found = await driver.findElements(By.xpath("//code[contains(., '/mcp/pmk_')]"));
        return found[0] && (await found[0].getAttribute("textContent"));
      }, patience, "the web link");
      assert.match(code, /^https:\/\/fake-\d+\.ngrok\.test\/mcp\/pmk_[0-9a-f]{64}$/);
      await clickX(driver, "//button[.='Copy link']");
      await waitText(driver, "Copied");
      const pasted = execFileSync("xclip", ["-o", "-selection", "clipboard"], { env: { ...process.env, ...home.env } }).toString();
      assert.equal(pasted, code);

      await nav(driver, "Activity");
      await shot(driver, "activity-loading");
      await waitText(driver, "Last 7 days");
      await clickX(driver, "//button[@role='radio' and .='AI apps']");
      const rows = () => driver.findElements(By.xpath("//section//ul/li[.//time]"));
      // "All" shows a full first page too, with the owner's own changes among its rows, so
      // the filtered page is the one with 30 rows and none of them the owner's.
      const yours = () => driver.findElements(By.xpath("//section//ul/li[.//time][.//div[.='You']]"));
      await until(async () => (await rows()).length === 30 && (await yours()).length === 0, patience, "the AI apps' first page");
      await waitText(driver, "Show more");
      await clickX(driver, "//button[.='Show more']");
      await until(async () => (await rows()).length === 40, patience, "the second page");
      await shot(driver, "activity-full");
      await clickX(driver, "(//button[@aria-label='Revoke access for Claude Desktop'])[1]");
      await waitText(driver, "Revoke Claude Desktop's access?");
      await clickX(driver, "//*[@role='dialog']//button[.='Revoke access']");
      await waitText(driver, "No access");
      await clickX(driver, "//button[@role='radio' and .='You']");
      await waitText(driver, "Revoked access for claude-desktop");

      await nav(driver, "Settings");
      const answerDetails = "//button[@role='switch' and @aria-label='Answer details']";
      await clickX(driver, answerDetails);
      await until(async () => (await driver.findElement(By.xpath(answerDetails)).getAttribute("aria-checked")) === "true", patience, "Answer details on");
      assert.match(readFileSync(join(home.env.PEMRIK_DRIVE, ".pemrik", "config.toml"), "utf8"), /answer_details = "on"/);
      await driver.executeScript("document.querySelector('#settings-features').scrollIntoView()");
      await shot(driver, "settings-features");
    });
  } finally {
    home.remove();
  }
});
