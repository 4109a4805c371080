// AI settings in the real window: the Claude Code card with a stand-in tool on PATH, an
// Anthropic key saved to the Secret Service, a service added by a typed name at a loopback
// OpenAI-style fake with a model picked in its dialog, and that model as the default in the
// Ask model menu, worked by keyboard. PEMRIK_E2E_SHOTS names a folder for screenshots.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { clickX, nav, shot, waitText, xpath } from "./page.mjs";
import { makeHome, patience, until, withWindow } from "./window.mjs";

function prepareDrive(home) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  mkdirSync(join(drive, "work"), { recursive: true });
  writeFileSync(join(drive, ".pemrik", "config.toml"), 'version = 1\n\n[[vault]]\nid = "work"\nname = "Work"\n');
  // Claude Code, signed in with a Claude plan.
  const bin = join(home.home, "bin");
  mkdirSync(bin, { recursive: true });
  writeFileSync(
    join(bin, "claude"),
    '#!/bin/sh\nif [ "$1" = --version ]; then echo "2.1.0 (Claude Code)"; exit 0; fi\n' +
      'echo \'{"loggedIn":true,"email":"ann@example.com","subscriptionType":"max","authMethod":"claude.ai"}\'\n',
  );
  chmodSync(join(bin, "claude"), 0o755);
  home.env.PATH = `${bin}:${process.env.PATH}`;
}

// An OpenAI-style service that lists two models.
async function modelService() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push({ url: req.url, authorization: req.headers.authorization ?? null });
    if (req.url !== "/v1/models") return res.writeHead(404).end();
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({ data: [{ id: "fake/alpha", name: "Alpha", context_length: 131072 }, { id: "fake/beta" }] }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { url: `http://127.0.0.1:${server.address().port}/v1`, requests, stop: () => server.close() };
}

const focused = (driver) => driver.executeScript("return document.activeElement ? document.activeElement.textContent : ''");

test("AI settings: Claude Code, the Anthropic key, a service and its model, the Ask model menu", async () => {
  const home = makeHome();
  prepareDrive(home);
  const service = await modelService();
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Settings");
      await waitText(driver, "Claude Code is signed in as ann@example.com · Max plan");
      await shot(driver, "settings-answers");

      await (await xpath(driver, "//input[@id='anthropic-key']")).sendKeys("  sk-ant-e2e ");
      await clickX(driver, "//section[@aria-labelledby='settings-answers']//button[.='Save']");
      await waitText(driver, "API key saved in your keyring");
      const stored = execFileSync("secret-tool", ["lookup", "service", "org.pemrik.Desktop", "account", "anthropic:api-key"]).toString();
      assert.equal(stored, "sk-ant-e2e");

      await clickX(driver, "//button[contains(., 'Another service')]");
      await (await xpath(driver, "//input[@id='service-name']")).sendKeys("My Service!");
      await waitText(driver, "Saved as “my-service”.");
      await (await xpath(driver, "//input[@id='service-url']")).sendKeys(service.url);
      await clickX(driver, "//div[@role='dialog']//button[.='Add']");
      await xpath(driver, "//div[@role='dialog' and @aria-label='Choose a model on my-service']");
      await waitText(driver, "131K tokens");
      await shot(driver, "settings-model-dialog");
      await clickX(driver, "//div[@role='dialog']//button[contains(., 'Alpha')]");
      await waitText(driver, "Answers now use Alpha");
      assert.deepEqual(service.requests.at(-1), { url: "/v1/models", authorization: null });
      const settings = readFileSync(join(home.env.PEMRIK_DRIVE, ".pemrik", "config.toml"), "utf8");
      assert.match(settings, /compatible_model = "my-service:fake\/alpha"/);

      await nav(driver, "Ask");
      const pill = await xpath(driver, "//button[@aria-haspopup='menu' and contains(., 'Alpha')]");
      await pill.sendKeys(Key.ARROW_DOWN);
      await xpath(driver, "//div[@role='menu']");
      await until(async () => (await focused(driver)).includes("Alpha"), patience, "the current model focused");
      await waitText(driver, "YOUR MODELS");
      await shot(driver, "ask-model-menu");
      await driver.switchTo().activeElement().sendKeys(Key.ARROW_UP);
      await until(async () => (await focused(driver)).includes("Manage in Settings"), patience, "the focus wrapped to the last entry");
      await driver.switchTo().activeElement().sendKeys(Key.ARROW_DOWN);
      await until(async () => (await focused(driver)).includes("Alpha"), patience, "the focus wrapped to the first entry");
      await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
      await until(async () => (await driver.findElements(By.xpath("//div[@role='menu']"))).length === 0, patience, "the menu closed");
    });
  } finally {
    service.stop();
    home.remove();
  }
});
