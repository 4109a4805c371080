// Runs the real window under WebKitWebDriver: a driver on a free loopback port, the window
// started by it with `--automation` and private XDG folders and drive, and a cleanup that
// deletes the session and ends the driver and everything it started, by pid.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

// The pemrik-desktop executable under test.
export const exe = process.env.PEMRIK_DESKTOP_EXE;

// Whether the run has a Secret Service of its own, and whether this computer can encrypt a
// drive (gocryptfs with FUSE).
export const keyring = !!process.env.PEMRIK_SECRET_SERVICE;
export const fuse = (() => {
  try {
    execFileSync("sh", ["-c", "command -v gocryptfs && command -v fusermount3 && test -w /dev/fuse"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Waits until the driver answers on its port: true then, false when it ended first (it could
// not listen there).
async function waitForPort(port, child, ms) {
  const until = Date.now() + ms;
  for (;;) {
    if (child.exitCode !== null || child.signalCode !== null) return false;
    try {
      const reply = await fetch(`http://127.0.0.1:${port}/status`);
      if (reply.ok) return true;
    } catch {
      // not yet listening
    }
    if (Date.now() > until) throw new Error(`WebKitWebDriver did not listen on port ${port}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Starts WebKitWebDriver on a free loopback port. The port is free when it is chosen, but
// something else on the machine may take it before the driver listens: the driver then ends
// at once, and starts again on another port.
async function startDriver(env) {
  for (let attempt = 1; ; ++attempt) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", "ignore", "inherit"],
    });
    let listening;
    try {
      listening = await waitForPort(port, child, 10000);
    } catch (failure) {
      await killAll([...descendants(child.pid), child.pid]);
      throw failure;
    }
    if (listening) return { port, child };
    if (attempt === 5) throw new Error(`WebKitWebDriver could not listen on a free port in ${attempt} tries`);
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Every process whose parent chain leads to `root`.
function descendants(root) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      parents.set(Number(name), ppid);
    } catch {
      // gone already
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const [child, parent] of parents) {
      if (parent === pid) {
        out.push(child);
        walk(child);
      }
    }
  };
  walk(root);
  return out;
}

// Whether the process still runs: a zombie has let go of its files already.
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat[stat.lastIndexOf(")") + 2] !== "Z";
  } catch {
    return false;
  }
}

// Kills the processes and waits until they have ended, so nothing of theirs still holds
// files of the drive when the test unmounts it or removes its folders.
async function killAll(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already ended
    }
  }
  const end = Date.now() + 10000;
  while (pids.some(running) && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 20));
}

// Folders the window keeps its data in; `home` survives between sessions of one test.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), "pemrik-e2e-"));
  return {
    home,
    env: {
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_RUNTIME_DIR: join(home, "runtime"),
      PEMRIK_DRIVE: join(home, "Pemrik"),
    },
    // A web process of a closed window may still be writing its shader cache for a moment.
    remove: () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

// Opens a session on the window, runs `body` with the driver, and always cleans up.
export async function withWindow(home, body, { binary = exe, args = ["--automation"] } = {}) {
  if (!binary) throw new Error("PEMRIK_DESKTOP_EXE names the pemrik-desktop executable to test");
  for (const dir of ["XDG_RUNTIME_DIR"]) {
    (await import("node:fs")).mkdirSync(home.env[dir], { recursive: true, mode: 0o700 });
  }
  const { port, child: driverProcess } = await startDriver({ ...process.env, ...home.env });
  let driver;
  try {
    driver = await withTimeout(
      Promise.resolve(
        WebDriver.createSession(
          new Executor(new HttpClient(`http://127.0.0.1:${port}`)),
          new Capabilities({ "webkitgtk:browserOptions": { binary, args } }),
        ),
      ),
      20000,
      "starting the WebDriver session",
    );
    return await body(driver);
  } finally {
    const leftovers = descendants(driverProcess.pid);
    if (driver) await withTimeout(driver.quit(), 10000, "deleting the session").catch(() => undefined);
    await killAll([...leftovers, ...descendants(driverProcess.pid), driverProcess.pid]);
  }
}

// How long a step may wait for the window: long enough for a machine busy with builds, and
// never spent when the window answers, since every wait ends as soon as its condition holds.
export const patience = 60000;

// Waits until `find` gives something other than null/undefined/false.
export async function until(find, ms = patience, what = "the condition") {
  const end = Date.now() + ms;
  for (;;) {
    const value = await find().catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`waited ${ms} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
