// The gate screens in the real window: first run, the cloud dialog, a locked drive with and
// without its key, a drive that can't be opened, and the account screen against the account
// service fake. The keychain is the Secret Service the test run is given.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { accountService, fakesFolder } from "./accounts.mjs";
import { cancelDialog, invoke, nav, shot } from "./page.mjs";
import { exe, fuse, keyring, makeHome, patience, until, withWindow } from "./window.mjs";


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

// A Secret Service of the test's own: a private session bus started with the test's X display,
// so that GNOME Keyring shows its prompts there (through the gcr prompter it starts) and each
// stays open until the test answers it as the user would. `fresh` drops its keyrings, as on a
// computer where none was made yet: the first store then asks for a new keyring's password.
async function ownKeyring(home) {
  const env = { ...process.env, ...home.env };
  mkdirSync(home.env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { env, stdio: ["ignore", "pipe", "inherit"] });
  const address = await new Promise((resolve, reject) => {
    let out = "";
    bus.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("\n")) resolve(out.trim());
    });
    bus.once("exit", () => reject(new Error("dbus-daemon ended before it listened")));
  });
  home.env.DBUS_SESSION_BUS_ADDRESS = address;
  let daemon = null;
  const keyrings = join(home.env.XDG_DATA_HOME, "keyrings");
  // Started unlocked with an empty password, or with no keyring at all.
  const start = async ({ fresh }) => {
    if (fresh) rmSync(keyrings, { recursive: true, force: true });
    daemon = spawn("gnome-keyring-daemon", ["--foreground", "--components=secrets", ...(fresh ? [] : ["--unlock"])], {
      env: { ...env, DBUS_SESSION_BUS_ADDRESS: address },
      stdio: [fresh ? "ignore" : "pipe", "ignore", "ignore"],
    });
    if (!fresh) await new Promise((resolve) => daemon.stdin.end("\n", resolve));
    const waited = spawn("gdbus", ["wait", "--session", "--timeout", "20", "org.freedesktop.secrets"], { env: { ...env, DBUS_SESSION_BUS_ADDRESS: address } });
    const status = await new Promise((resolve) => waited.once("exit", resolve));
    if (status !== 0) throw new Error("GNOME Keyring didn't take the Secret Service's name on the test's bus");
  };
  const stopDaemon = async () => {
    if (!daemon) return;
    const ended = new Promise((resolve) => daemon.once("exit", resolve));
    daemon.kill("SIGTERM");
    await ended;
    daemon = null;
  };
  // The prompters this bus started, told by the bus they were given.
  const prompters = () =>
    readdirSync("/proc").filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, "utf8").startsWith("/usr/libexec/gcr-prompter") &&
          readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`DBUS_SESSION_BUS_ADDRESS=${address}`);
      } catch {
        return false;
      }
    });
  return {
    start,
    restart: async (options) => {
      await stopDaemon();
      await start(options);
    },
    lookup: (account) =>
      spawnSync("secret-tool", ["lookup", "service", "org.pemrik.Desktop", "account", account], { env: { ...env, DBUS_SESSION_BUS_ADDRESS: address }, encoding: "utf8" }).stdout,
    stop: async () => {
      await stopDaemon();
      for (const pid of prompters()) process.kill(Number(pid), "SIGKILL");
      bus.kill("SIGTERM");
      delete home.env.DBUS_SESSION_BUS_ADDRESS;
    },
  };
}

const xdotool = (...args) => spawnSync("xdotool", args, { encoding: "utf8" });
// The keyring's prompt window, or none while it isn't shown.
const keyringPrompt = () => xdotool("search", "--onlyvisible", "--class", "gcr-prompter").stdout.trim().split("\n").filter(Boolean).at(-1) ?? null;
// Answers the keyring's prompt with these keys, again until it has closed (keys sent while
// it still sets itself up can be lost).
async function answerPrompt(...keys) {
  await until(async () => {
    const prompt = keyringPrompt();
    if (!prompt) return true;
    xdotool("windowfocus", "--sync", prompt);
    for (const key of keys) {
      if (key.type) xdotool("type", "--delay", "20", key.type);
      else xdotool("key", key);
      await new Promise((r) => setTimeout(r, 150));
    }
    await new Promise((r) => setTimeout(r, 500));
    return !keyringPrompt();
  }, patience, "the keyring's prompt to close");
}

// What an AI app reads of the file through the MCP mode, as "claude" (allowed /personal).
function readByAnApp(home, path) {
  const lines = [
    { jsonrpc: "2.0", id: 1, method: "initialize", params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "e2e", version: "1" } } },
    { jsonrpc: "2.0", method: "notifications/initialized" },
    { jsonrpc: "2.0", id: 2, method: "tools/call", params: { name: "cat", arguments: { path } } },
  ];
  const served = spawnSync(exe, ["mcp", "--drive", home.env.PEMRIK_DRIVE, "--client", "claude"], {
    env: { ...process.env, ...home.env },
    input: lines.map((line) => JSON.stringify(line)).join("\n") + "\n",
    encoding: "utf8",
    timeout: patience,
  });
  const answer = served.stdout.split("\n").filter(Boolean).map((line) => JSON.parse(line)).find((reply) => reply.id === 2);
  return answer?.result?.content?.map((part) => part.text).join("") ?? JSON.stringify(answer ?? served.stderr);
}

const mounted = (home) => readFileSync("/proc/self/mounts", "utf8").split("\n").some((line) => line.split(" ")[1] === home.env.PEMRIK_DRIVE);
const promptable = keyring && fuse && !!process.env.DISPLAY && xdotool("version").status === 0 && existsSync("/usr/libexec/gcr-prompter");

test("the recovery key opens the drive while the keyring's prompt to keep its key is open: the screen, the marker and the mount agree at every step", { skip: !promptable && "needs gocryptfs over FUSE, GNOME Keyring with its prompter, an X display and xdotool" }, async () => {
  const home = makeHome();
  prepareDrive(home);
  const marker = join(home.home, ".Pemrik.locked");
  const hello = join(home.env.PEMRIK_DRIVE, "personal", "hello.md");
  const item = `drive-key:${home.env.PEMRIK_DRIVE}`;
  writeFileSync(join(home.env.PEMRIK_DRIVE, ".pemrik", "config.toml"),
    'version = 1\n\n[[vault]]\nid = "personal"\nname = "Personal"\n\n[[client]]\nid = "claude"\nname = "Claude"\nallow = ["/personal"]\ndeny = []\n');
  const secrets = await ownKeyring(home);
  try {
    await secrets.start({ fresh: false });
    const recoveryKey = await encryptAndLock(home);
    // A computer whose keyring has nothing yet: the drive's key is gone with the old keyrings.
    await secrets.restart({ fresh: true });
    await withWindow(home, async (driver) => {
      // Locked: the screen says so, the marker is there and nothing is mounted.
      await sees(driver, "Your drive is locked");
      assert.ok(existsSync(marker));
      assert.equal(mounted(home), false);
      await (await buttonNamed(driver, "Unlock")).click();
      await sees(driver, "This computer's keyring didn't open it.");
      assert.ok(existsSync(marker));
      assert.equal(mounted(home), false);

      // The right key: the keyring asks for a new keyring's password to keep it, and while
      // its prompt stays open the window already shows the drive, which is mounted, without
      // its marker, and readable by any program.
      await type(driver, "#recovery-key", recoveryKey);
      await (await buttonNamed(driver, "Unlock")).click();
      await wanted(driver, "#main-sidebar", "the application");
      await until(async () => keyringPrompt(), patience, "the keyring's prompt");
      assert.equal(await bodyText(driver).then((text) => text.includes("Your drive is locked")), false);
      // The first try's "doesn't have its key" went with the locked screen.
      assert.equal((await driver.findElements(By.css("[role=alert]"))).length, 0);
      assert.equal(existsSync(marker), false);
      assert.ok(mounted(home));
      assert.equal(readFileSync(hello, "utf8"), "# Hello\n");
      assert.match(readByAnApp(home, "/personal/hello.md"), /# Hello/);
      assert.ok(keyringPrompt(), "the keyring's prompt is still open");
      assert.equal(await bodyText(driver).then((text) => text.includes("couldn't be kept")), false);
      await shot(driver, "unlocked-keyring-prompt-open");

      // Cancelled: a notice (not an error) says the key wasn't kept; the drive stays open.
      await answerPrompt("Escape");
      const notice = await until(async () => {
        for (const shown of await driver.findElements(By.css("[role=status], [role=alert]")))
          if ((await shown.getAttribute("textContent")).includes("couldn't be kept")) return shown;
        return undefined;
      }, patience, "the notice");
      assert.equal(await notice.getAttribute("role"), "status");
      assert.match(await notice.getAttribute("textContent"), /^Your drive is open, but its key couldn't be kept in this computer's keyring \(.+\), so the next unlock asks for the recovery key again\.$/);
      await shot(driver, "unlocked-key-not-kept");
      assert.ok(mounted(home));
      assert.equal(secrets.lookup(item), "");

      // Locked again; the key wasn't kept, so only the recovery key opens it. This time the
      // new keyring gets its password, and the key is kept: the next unlock needs no key.
      await nav(driver, "Settings");
      await (await buttonNamed(driver, "Lock now")).click();
      await sees(driver, "Your drive is locked");
      assert.ok(existsSync(marker));
      assert.equal(mounted(home), false);
      await (await buttonNamed(driver, "Unlock")).click();
      const field = await wanted(driver, "#recovery-key");
      await field.sendKeys(recoveryKey, Key.ENTER);
      await wanted(driver, "#main-sidebar", "the application");
      await until(async () => keyringPrompt(), patience, "the keyring's prompt");
      assert.equal(existsSync(marker), false);
      assert.ok(mounted(home));
      await answerPrompt({ type: "correct horse" }, "Tab", { type: "correct horse" }, "Return");
      await until(async () => secrets.lookup(item) === recoveryKey, patience, "the key in the keyring");
      assert.equal((await alertsFor(driver, 1000)).some((text) => text.includes("couldn't be kept")), false);
      await nav(driver, "Settings");
      await (await buttonNamed(driver, "Lock now")).click();
      await sees(driver, "until you unlock it.");
      await (await buttonNamed(driver, "Unlock")).click();
      await wanted(driver, "#main-sidebar", "the application");
      assert.ok(mounted(home));
      assert.deepEqual(await invoke(driver, "lock_drive"), { reply: null });
    });
  } finally {
    unmountAll(home);
    await secrets.stop();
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

