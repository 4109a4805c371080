// The gate screens in the real window: first run, the cloud dialog, a locked drive with and
// without its key, a drive that can't be opened, and the account screen against the account
// service fake. The keychain is the Secret Service the test run is given.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { accountService, fakesFolder } from "./accounts.mjs";
import { cancelDialog, invoke, nav, shot } from "./page.mjs";
import { fuse, keyring, makeHome, patience, until, withWindow } from "./window.mjs";


function prepareDrive(home) {
  const drive = home.env.PEMRIK_DRIVE;
  mkdirSync(join(drive, ".pemrik"), { recursive: true });
  mkdirSync(join(drive, "personal"), { recursive: true });
  writeFileSync(join(drive, "personal", "hello.md"), "# Hello\n");
  writeFileSync(join(drive, ".pemrik", "config.toml"), 'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n');
}

const wanted = (driver, css, what = css) => until(async () => (await driver.findElements(By.css(css)))[0], patience, what);
const click = (driver, css) =>
  until(async () => {
    await (await driver.findElement(By.css(css))).click();
    return true;
  }, patience, `clicking ${css}`);
const buttonNamed = (driver, name) =>
  until(async () => {
    for (const button of await driver.findElements(By.css("button")))
      if ((await button.getAttribute("textContent")).trim() === name) return button;
    return undefined;
  }, patience, `the button ${name}`);
const bodyText = (driver) => driver.executeScript("return document.body.textContent");
const sees = (driver, text) => until(async () => (await bodyText(driver)).includes(text), patience, JSON.stringify(text));
const disabled = async (element) => (await element.getAttribute("disabled")) !== null;
const type = async (driver, css, text) => {
  const field = await wanted(driver, css);
  await field.clear();
  await field.sendKeys(text);
};


// Encrypts the drive and locks it in a window of its own; the recovery key.
async function encryptAndLock(home) {
  return withWindow(home, async (driver) => {
    await wanted(driver, "#main-sidebar", "the application");
    const encrypted = await invoke(driver, "encrypt_drive");
    assert.ok(encrypted.reply, encrypted.error);
    assert.deepEqual(await invoke(driver, "lock_drive"), { reply: null });
    return encrypted.reply.recovery_key;
  });
}

function unmountAll(home) {
  const mounts = execFileSync("cat", ["/proc/self/mounts"], { encoding: "utf8" });
  for (const line of mounts.split("\n"))
    if (line.includes(home.home)) execFileSync("fusermount3", ["-u", line.split(" ")[1]], { stdio: "ignore" });
}

test("first run: the computer's words show and Create my drive leads into the app", async () => {
  const home = makeHome();
  try {
    await withWindow(home, async (driver) => {
      await buttonNamed(driver, "Create my drive");
      for (const words of ["My whole computer", "Set up this computer from the cloud…", "Videos, Music"]) await sees(driver, words);
      await click(driver, "[role=radio][aria-checked=false]");
      await sees(driver, "Linked folders stay on this computer and are never uploaded to Cloud.");
      await click(driver, "[role=radio][aria-checked=false]");

      // The cloud dialog sends only a ready form; cancelling the system's folder dialog that
      // follows leaves it open as typed.
      await (await buttonNamed(driver, "Set up this computer from the cloud…")).click();
      const setUp = await buttonNamed(driver, "Set up this computer");
      assert.equal(await disabled(setUp), true);
      await type(driver, "#cloud-drive-id", "0123456789abcdef0123456789ABCDEF");
      assert.equal(await disabled(setUp), true);
      await type(driver, "#cloud-code", "c0ffee");
      await until(async () => !(await disabled(setUp)), 5000, "the form to be ready");
      await setUp.click();
      await cancelDialog("Choose the preview bucket copied from the other computer");
      await until(async () => !(await disabled(setUp)), 5000, "the set-up to end");
      assert.equal(await (await driver.findElement(By.css("#cloud-code"))).getAttribute("value"), "c0ffee");
      assert.equal((await driver.findElements(By.css("[role=alert]"))).length, 0);
      await driver.actions().sendKeys(Key.ESCAPE).perform();
      await until(async () => (await driver.findElements(By.css("[role=dialog]"))).length === 0, 5000, "the dialog to close");

      await (await buttonNamed(driver, "Create my drive")).click();
      await wanted(driver, "#main-sidebar", "the application");
      assert.ok(existsSync(join(home.env.PEMRIK_DRIVE, ".pemrik", "config.toml")));
    });
  } finally {
    home.remove();
  }
});

test("a locked drive: Unlock with the stored key, then with the recovery key alone; a drive that can't be opened tries again", { skip: !(keyring && fuse) && "needs the Secret Service and gocryptfs over FUSE" }, async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    const recoveryKey = await encryptAndLock(home);

    // Locked by the user: the key is in the keychain.
    await withWindow(home, async (driver) => {
      await sees(driver, "Your drive is locked");
      await sees(driver, "until you unlock it.");
      const unlock = await buttonNamed(driver, "Unlock");
      assert.equal(await disabled(unlock), false);
      await unlock.click();
      await wanted(driver, "#main-sidebar", "the application");
    });

    // Unmounted without the lock and without the key: only the recovery key opens it.
    unmountAll(home);
    execFileSync("secret-tool", ["clear", "service", "org.pemrik.Desktop", "account", `drive-key:${home.env.PEMRIK_DRIVE}`]);
    await withWindow(home, async (driver) => {
      await sees(driver, "This computer doesn't have its key yet.");
      const unlock = await buttonNamed(driver, "Unlock");
      assert.equal(await disabled(unlock), true);
      await type(driver, "#recovery-key", "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-0000-1111-2222-3333-4444-5555");
      await until(async () => !(await disabled(unlock)), 5000, "Unlock to be usable");
      await unlock.click();
      await sees(driver, "that key doesn't unlock the drive");
      await type(driver, "#recovery-key", recoveryKey);
      await (await buttonNamed(driver, "Unlock")).click();
      await wanted(driver, "#main-sidebar", "the application");
    });

    // Unmounted without the lock, then the image and its key lie beside a folder that holds
    // something but no settings.
    unmountAll(home);
    const stray = join(home.env.PEMRIK_DRIVE, "stray.txt");
    writeFileSync(stray, "left here\n");
    await withWindow(home, async (driver) => {
      await sees(driver, "Your drive couldn't be opened");
      const sentence = await (await wanted(driver, "[role=alert]")).getAttribute("textContent");
      assert.ok(sentence.length > 0);
      rmSync(stray);
      await (await buttonNamed(driver, "Try again")).click();
      await wanted(driver, "#main-sidebar", "the application");
      assert.deepEqual(await invoke(driver, "lock_drive"), { reply: null });
    });
  } finally {
    unmountAll(home);
    home.remove();
  }
});

// The keyring locked as after a restart, its unlock prompt refused (there is no screen for
// it), and then a fresh one unlocked in its place, with the same keys, for the flows after.
function lockKeyring() {
  execFileSync("gdbus", ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
    "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/collection/login']"], { stdio: "ignore" });
}
function restoreKeyring() {
  execFileSync("sh", ["-c", "echo | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1"]);
  execFileSync("gdbus", ["wait", "--session", "--timeout", "20", "org.freedesktop.secrets"]);
}

// The error notices shown for as long as the window is watched.
async function alertsFor(driver, ms) {
  const seen = [];
  const end = Date.now() + ms;
  while (Date.now() < end) {
    for (const alert of await driver.findElements(By.css("[role=alert]")))
      seen.push(await alert.getAttribute("textContent").catch(() => ""));
    await new Promise((r) => setTimeout(r, 100));
  }
  return seen;
}

test("Lock now: the locked screen says so, and no error notice", { skip: !(keyring && fuse) && "needs the Secret Service and gocryptfs over FUSE" }, async () => {
  const home = makeHome();
  prepareDrive(home);
  try {
    await withWindow(home, async (driver) => {
      await wanted(driver, "#main-sidebar", "the application");
      const encrypted = await invoke(driver, "encrypt_drive");
      assert.ok(encrypted.reply, encrypted.error);
      await nav(driver, "Settings");
      await (await buttonNamed(driver, "Lock now")).click();
      await sees(driver, "Your drive is locked");
      await sees(driver, "until you unlock it.");
      assert.deepEqual(await alertsFor(driver, 4000), []);
      assert.ok(existsSync(join(home.home, ".Pemrik.locked")));
      await (await buttonNamed(driver, "Unlock")).click();
      await wanted(driver, "#main-sidebar", "the application");
      assert.deepEqual(await invoke(driver, "lock_drive"), { reply: null });
    });
  } finally {
    unmountAll(home);
    home.remove();
  }
});

test("a keyring that refuses: the recovery key with Enter opens the drive, a notice says the key wasn't kept, and the marker is gone", { skip: !(keyring && fuse) && "needs the Secret Service and gocryptfs over FUSE" }, async () => {
  const home = makeHome();
  prepareDrive(home);
  const marker = join(home.home, ".Pemrik.locked");
  let locked = false;
  try {
    const recoveryKey = await encryptAndLock(home);
    lockKeyring();
    locked = true;
    await withWindow(home, async (driver) => {
      await sees(driver, "Your drive is locked");
      await (await buttonNamed(driver, "Unlock")).click();
      await sees(driver, "This computer's keyring didn't open it.");
      assert.ok(existsSync(marker));
      const field = await wanted(driver, "#recovery-key");
      await field.sendKeys(recoveryKey.toLowerCase(), Key.ENTER);
      await wanted(driver, "#main-sidebar", "the application");
      await sees(driver, "couldn't be kept in this computer's keyring");
      await sees(driver, "so the next unlock asks for the recovery key again.");
      assert.equal(existsSync(marker), false);
      await shot(driver, "unlocked-key-not-kept");
    });
  } finally {
    if (locked) restoreKeyring();
    unmountAll(home);
    home.remove();
  }
});

test("the account screen: shown without a session, the service's words, sign-up into the app, gone after a restart, back after logging out in Settings", { skip: !(keyring && fakesFolder) && "needs the Secret Service and the account service fake" }, async () => {
  const home = makeHome();
  prepareDrive(home);
  const service = await accountService();
  home.env.PEMRIK_ACCOUNTS_URL = service.url;
  try {
    await withWindow(home, async (driver) => {
      await sees(driver, "Create your account to get started.");
      await type(driver, "#account-name", "Ann Example");
      await type(driver, "#account-email", "ann@example.com");
      await type(driver, "#account-password", "1234567");
      const create = await buttonNamed(driver, "Create account");
      assert.equal(await disabled(create), true);
      await type(driver, "#account-password", "correct horse");
      await until(async () => !(await disabled(create)), 5000, "the button to be usable");
      // Logging in before signing up: the service's own message, as it sends it.
      await (await buttonNamed(driver, "Log in")).click();
      await type(driver, "#account-password", "correct horse");
      await driver.findElement(By.css("#account-password")).sendKeys(Key.ENTER);
      await sees(driver, "Invalid email or password");
      await (await buttonNamed(driver, "Sign up")).click();
      await type(driver, "#account-name", "Ann Example");
      await type(driver, "#account-password", "correct horse");
      await (await buttonNamed(driver, "Create account")).click();
      await wanted(driver, "#main-sidebar", "the application");
    });
    await withWindow(home, async (driver) => {
      await wanted(driver, "#main-sidebar", "the application");
      assert.equal((await bodyText(driver)).includes("Create your account"), false);
      // Settings names the signed-in user; logging out there brings the account screen back.
      await (await buttonNamed(driver, "Settings")).click();
      await sees(driver, "Logged in as Ann Example · ann@example.com");
      await (await buttonNamed(driver, "Log out")).click();
      await sees(driver, "Create your account to get started.");
    });
  } finally {
    service.stop();
    home.remove();
  }
});

