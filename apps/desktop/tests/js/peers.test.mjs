// The AI access commands against the real peers, through pemrik-cmd: the MCP SDK's client
// starts exactly the command and arguments that connect_desktop wrote into the Claude and
// Codex settings files and that app_setup gives, and what `ls "/"` shows follows
// set_vault_access and revoke_app; smol-toml reads every Codex file written, and a CR LF file
// keeps its comments and other servers through connect and disconnect.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { parse } from "smol-toml";

const home = mkdtempSync(join(tmpdir(), "pemrik-peers-"));
const drive = join(home, "Pemrik");
const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, "config"), CODEX_HOME: join(home, "codex") };
let cmd;

// pemrik-cmd, one call at a time: the reply's value, or a thrown error sentence.
function startCmd() {
  const child = spawn(process.env.PEMRIK_CMD, ["--drive", drive, "--memory-secrets", "--exe", process.env.PEMRIK_EXE], {
    env,
    stdio: ["pipe", "pipe", "inherit"],
  });
  const waiting = new Map();
  createInterface({ input: child.stdout }).on("line", (line) => {
    const reply = JSON.parse(line);
    const done = waiting.get(reply.id);
    if (!done) return;
    waiting.delete(reply.id);
    done(reply);
  });
  let next = 0;
  return {
    child,
    call(name, args = {}) {
      const id = ++next;
      return new Promise((resolve, reject) => {
        waiting.set(id, (reply) => ("error" in reply ? reject(new Error(reply.error)) : resolve(reply.ok)));
        child.stdin.write(JSON.stringify({ id, cmd: name, args }) + "\n");
      });
    },
  };
}

// What `ls "/"` shows to the program started as the entry says.
async function listRoot(entry) {
  const transport = new StdioClientTransport({ command: entry.command, args: entry.args, env, stderr: "pipe" });
  const client = new Client({ name: "peer-test", version: "1.0.0" });
  await client.connect(transport);
  try {
    const answer = await client.callTool({ name: "ls", arguments: { path: "/" } });
    return answer.content.map((part) => part.text).join("\n");
  } finally {
    await client.close();
  }
}

before(async () => {
  cmd = startCmd();
  await cmd.call("create_drive");
  assert.equal(await cmd.call("add_vault", { name: "Work" }), "work");
  writeFileSync(join(drive, "work", "plan.md"), "# Plan\n");
  for (const name of ["Claude", "Codex", "LM Studio"]) await cmd.call("add_app", { name });
});

after(() => {
  cmd.child.stdin.end();
  rmSync(home, { recursive: true, force: true });
});

test("the Claude entry starts this program for the app, and ls follows the access", async () => {
  const link = await cmd.call("connect_desktop", { app: "claude" });
  assert.equal(link.connected, true);
  const entry = JSON.parse(readFileSync(link.config_path, "utf8")).mcpServers.pemrik;
  assert.deepEqual(entry.args, ["mcp", "--drive", drive, "--client", "claude"]);
  assert.doesNotMatch(await listRoot(entry), /work/);
  await cmd.call("set_vault_access", { app: "claude", vault: "work", access: "read" });
  assert.match(await listRoot(entry), /work/);
  await cmd.call("revoke_app", { app: "claude" });
  assert.doesNotMatch(await listRoot(entry), /work/);
});

test("a CR LF Codex file keeps its comments and other servers, and smol-toml reads every version", async () => {
  const file = join(env.CODEX_HOME, "config.toml");
  mkdirSync(env.CODEX_HOME, { recursive: true });
  const original = '# my model\r\nmodel = "o4-mini"\r\n\r\n[mcp_servers.other]\r\ncommand = "other-server" # stays\r\nargs = ["--x"]\r\n';
  writeFileSync(file, original);
  await cmd.call("set_vault_access", { app: "codex", vault: "work", access: "write" });
  const link = await cmd.call("connect_desktop", { app: "codex" });
  assert.equal(link.connected, true);
  const written = readFileSync(file, "utf8");
  assert.ok(written.includes("# my model\n") && written.includes('command = "other-server" # stays\n'), written);
  const settings = parse(written);
  assert.equal(settings.model, "o4-mini");
  assert.deepEqual(settings.mcp_servers.other, { command: "other-server", args: ["--x"] });
  const entry = settings.mcp_servers.pemrik;
  assert.deepEqual(entry.args, ["mcp", "--drive", drive, "--client", "codex"]);
  assert.match(await listRoot(entry), /work/);
  await cmd.call("disconnect_desktop", { app: "codex" });
  const left = readFileSync(file, "utf8");
  assert.equal(left, original.replaceAll("\r\n", "\n"));
  assert.equal(parse(left).mcp_servers.pemrik, undefined);
  assert.equal(readFileSync(`${file}.before-pemrik`, "utf8"), original);
});

test("the pasted settings block starts this program for any app", async () => {
  const block = JSON.parse((await cmd.call("app_setup", { app: "lm-studio" })).json).mcpServers.pemrik;
  assert.deepEqual(block.args, ["mcp", "--drive", drive, "--client", "lm-studio"]);
  assert.doesNotMatch(await listRoot(block), /work/);
  await cmd.call("set_vault_access", { app: "lm-studio", vault: "work", access: "read" });
  assert.match(await listRoot(block), /work/);
});
