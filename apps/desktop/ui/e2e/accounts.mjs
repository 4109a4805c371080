// The account service fake of the sync engine's npm fakes (better-auth), on loopback, for
// the tests that need the account screen.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export const fakesFolder = process.env.PEMRIK_ACCOUNTS_FAKES;

export async function accountService() {
  const child = spawn("node", ["fake-accounts.mjs"], { cwd: fakesFolder, stdio: ["ignore", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", resolve);
    child.once("exit", () => reject(new Error("the account service fake ended")));
  });
  return { url: `http://127.0.0.1:${JSON.parse(line).port}/neondb/auth`, stop: () => child.kill("SIGTERM") };
}
