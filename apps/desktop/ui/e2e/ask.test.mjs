// Ask in the real window, answered by the Ask library's scripted OpenAI-style fake on
// loopback: a question whose answer streams in and names the chat, a second one stopped
// halfway, its answer regenerated and its versions stepped through, the question edited,
// one change allowed and one refused, a photo attached through the system's file dialog
// (answered with xdotool), an answer the service refuses, then the chat renamed and deleted.
// PEMRIK_E2E_SHOTS names a folder for the screenshots.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { startFake } from "../../../../libs/pemrik-ask/tests/js/fakes.mjs";
import { clickX, nav, pickInDialog, shot, waitText, xpath } from "./page.mjs";
import { makeHome, patience, until, withWindow, workVaultAskingFake } from "./window.mjs";

function prepareDrive(home, base) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  mkdirSync(join(drive, "work"), { recursive: true });
  writeFileSync(join(drive, "work", "plan.md"), "# Plan\nFly to Lisbon on Friday.\n");
  writeFileSync(join(drive, ".pemrik", "config.toml"), workVaultAskingFake(base));
}

const chat = (content, extra = {}) => ({ chat: { model: "local-model", content, ...extra } });
const makeFolder = (id, name) => chat([], {
  tool_calls: [{ index: 0, id, name: "make_folder", arguments: JSON.stringify({ parent: "/work", name }) }],
  finish_reason: "tool_calls",
});

// The text of the last answer in the thread.
const lastAnswer = (driver) =>
  driver.executeScript("const all = document.querySelectorAll('[data-role=answer] .select-text'); return all.length ? all[all.length - 1].textContent : ''");
const answerIs = (driver, words) =>
  until(async () => (await lastAnswer(driver)) === words, patience, `the answer "${words}"`);
const storedChats = (drive) => {
  const folder = join(drive, ".pemrik", "chats");
  return existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith(".json")) : [];
};

async function ask(driver, question) {
  const box = await xpath(driver, "//textarea[@aria-label='Message' and not(@disabled)]");
  await box.sendKeys(question, Key.ENTER);
}

test("a chat streams its answers, keeps a stopped one, holds versions, asks before changes, takes a photo, shows a failure, and is renamed and deleted", async () => {
  const fake = await startFake({
    answers: [
      { ...chat(["You fly", " to Lisbon", " on Friday."]), gap_ms: 250 },
      chat(["Lisbon trip"]),
      { ...chat(["You booked", " a flight"]), hold_after: 3 },
      chat(["You booked a flight to Lisbon."]),
      chat(["A flight on Friday."]),
      makeFolder("call_1", "Trips"),
      makeFolder("call_2", "Other"),
      chat(["Made **Trips** only."]),
      chat(["That is Ana."]),
      { status: 400, body: { error: { message: "The model is not loaded.", type: "invalid_request_error" } } },
    ],
  });
  const home = makeHome();
  prepareDrive(home, fake.base);
  const drive = home.env.PEMRIK_DRIVE;
  try {
    await withWindow(home, async (driver) => {
      await nav(driver, "Ask");
      await waitText(driver, "Ask anything about your digital life.");
      await shot(driver, "ask-empty");
      // Every text the answer shows on its way, recorded as the page draws it.
      await driver.executeScript(`
        window.answerTexts = [];
        new MutationObserver(() => {
          const all = document.querySelectorAll("[data-role=answer] .select-text");
          const text = all.length ? all[all.length - 1].textContent : "";
          if (text && window.answerTexts.at(-1) !== text) window.answerTexts.push(text);
        }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
      await ask(driver, "Where am I flying?");
      await answerIs(driver, "You fly to Lisbon on Friday.");
      const seen = await driver.executeScript("return window.answerTexts");
      assert.ok(seen.includes("You fly") && seen.includes("You fly to Lisbon"), `the answer streamed in: ${JSON.stringify(seen)}`);
      // The chat is named after its first answer.
      await xpath(driver, "//nav[@aria-label='Chats']//button[.='Lisbon trip']");
      await shot(driver, "ask-answered");

      // Ctrl+Shift+C copies the last answer, as xclip then reads it, with its notice.
      await driver.executeScript(`
        window.shownNotices = [];
        new MutationObserver(() => {
          for (const notice of document.querySelectorAll("[role=status]"))
            if (!window.shownNotices.includes(notice.textContent)) window.shownNotices.push(notice.textContent);
        }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
      await driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("c").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
      const clipboard = () => {
        try {
          return execFileSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 5000, stdio: ["ignore", "pipe", "ignore"] });
        } catch {
          return "";
        }
      };
      await until(async () => clipboard() === "You fly to Lisbon on Friday.", patience, "xclip to read the copied answer");
      await until(async () => (await driver.executeScript("return window.shownNotices")).includes("Answer copied"), patience, "the notice");

      await ask(driver, "What did I book?");
      await answerIs(driver, "You booked a flight");
      await shot(driver, "ask-answering");
      await clickX(driver, "//button[@aria-label='Stop answering']");
      await waitText(driver, "Stopped. The partial answer has been kept.");
      await xpath(driver, "//button[@aria-label='Send message']");

      await clickX(driver, "(//div[@data-role='answer'])[last()]//button[.='Regenerate']");
      await answerIs(driver, "You booked a flight to Lisbon.");
      const versions = "(//div[@data-role='answer'])[last()]";
      await xpath(driver, `${versions}//span[contains(., '2/2')]`);
      await clickX(driver, `${versions}//button[@aria-label='Previous version' and not(@disabled)]`);
      await answerIs(driver, "You booked a flight");
      await xpath(driver, `${versions}//span[contains(., '1/2')]`);
      await clickX(driver, `${versions}//button[@aria-label='Next version' and not(@disabled)]`);
      await answerIs(driver, "You booked a flight to Lisbon.");

      await clickX(driver, "(//div[@data-role='question'])[last()]//button[.='Edit' and not(@disabled)]");
      const editor = await xpath(driver, "//textarea[@aria-label='Edit message']");
      await editor.clear();
      await editor.sendKeys("What did I book for Friday?");
      await clickX(driver, "//textarea[@aria-label='Edit message']/following-sibling::div//button[.='Send']");
      await answerIs(driver, "A flight on Friday.");
      const question = "(//div[@data-role='question'])[last()]";
      await xpath(driver, `${question}//div[.='What did I book for Friday?']`);
      await xpath(driver, `${question}//span[contains(., '2/2')]`);

      await ask(driver, "Make a Trips folder and an Other folder");
      // Each request is answered in its own box, the second once the first shows its decision:
      // until then the first box keeps its buttons, and a "Don't allow" looked for anywhere is
      // the first box's, which leaves the second request waiting.
      const requests = "(//div[@data-role='answer'])[last()]//div[@role='group']";
      await clickX(driver, `(${requests})[1]//button[.='Allow']`);
      await xpath(driver, `(${requests})[1]/p[.='Allowed']`);
      await clickX(driver, `(${requests})[2]//button[.="Don't allow"]`);
      await answerIs(driver, "Made Trips only.");
      const decided = await driver.findElements(By.xpath("//div[@role='group']/p[.='Allowed' or .='Not allowed']"));
      assert.deepEqual(await Promise.all(decided.map((p) => p.getText())), ["Allowed", "Not allowed"]);
      assert.ok(existsSync(join(drive, "work", "Trips")), "the allowed folder is made");
      assert.ok(!existsSync(join(drive, "work", "Other")), "the refused folder is not");
      // The Markdown of the answer is drawn as elements.
      await xpath(driver, "(//div[@data-role='answer'])[last()]//strong[.='Trips']");
      await shot(driver, "ask-approvals");

      const photo = join(home.home, "ann.png");
      execFileSync("convert", ["-size", "120x90", "gradient:orange-purple", photo]);
      await clickX(driver, "//button[@aria-label='Attach a photo' and not(@disabled)]");
      await pickInDialog("Choose your photo export", photo);
      await xpath(driver, "//section[@aria-label='Attached photo']//p[.='ann.png']");
      await waitText(driver, "The AI gets its name and any text in it, never the picture.");
      await ask(driver, "Who is this?");
      await answerIs(driver, "That is Ana.");
      await xpath(driver, "(//div[@data-role='question'])[last()]//span[contains(., 'ann.png')]");
      assert.match(JSON.stringify(fake.requests.at(-1).body.messages), /\[Attached photo: ann\.png\]/);

      await ask(driver, "And who else?");
      const failure = await xpath(driver, "(//div[@data-role='answer'])[last()]//div[@role='alert']");
      assert.match(await failure.getText(), /Try again/);
      await driver.executeScript("arguments[0].scrollIntoView()", failure);
      await shot(driver, "ask-failed");

      await clickX(driver, "//button[@aria-label='Rename Lisbon trip']");
      const title = await xpath(driver, "//input[@aria-label='Chat title']");
      await title.clear();
      await title.sendKeys("Trip to Lisbon", Key.ENTER);
      await xpath(driver, "//nav[@aria-label='Chats']//button[.='Trip to Lisbon']");
      const [file] = storedChats(drive);
      assert.equal(JSON.parse(readFileSync(join(drive, ".pemrik", "chats", file), "utf8")).title, "Trip to Lisbon");

      await clickX(driver, "//button[@aria-label='Delete Trip to Lisbon']");
      await waitText(driver, "“Trip to Lisbon” will be deleted, including all its versions.");
      await clickX(driver, "//*[@role='dialog']//button[.='Delete']");
      await waitText(driver, "Your conversations will appear here.");
      assert.deepEqual(storedChats(drive), []);
      assert.equal(fake.requests.length, 10, "every scripted answer was asked for once");
    });
  } finally {
    home.remove();
    await fake.close();
  }
});
