import { describe, expect, it } from "vitest";
import type { Connector, GoogleStatus } from "./format";
import {
  accountContinues,
  alreadyConnected,
  cancellable,
  closeCalls,
  connectionPath,
  dataContinues,
  displayName,
  firstStep,
  folderDialogTitle,
  importHeadline,
  linkedinLive,
  prefill,
  progressMatches,
  rowChoice,
  sentenceName,
  startServices,
  startVault,
  steps,
  telegramSends,
  whatsappView,
  type Choice,
  type WhatsappStatus,
} from "./wizard";

const row = (over: Partial<Connector> = {}): Connector => ({
  id: "folder", name: "A folder on this computer", category: "files", service: "local", brings: "", steps: [], url: null,
  accepts: [], live: null, default_vault: "personal", unit: ["file", "files"], accounts: [], importable: true, ...over,
});
const status = (over: Partial<GoogleStatus> = {}): GoogleStatus => ({
  configured: false, spotify_configured: false, spotify_redirect_uri: "", slack_configured: false, slack_redirect_uri: "",
  slack_scopes: [], telegram_configured: false, linkedin: "live", connections: [], ...over,
});
const fields = { token: "", clientId: "", clientSecret: "", ready: false };
const vaults = [{ id: "persona" }, { id: "personal" }, { id: "work" }];

describe("the first choice", () => {
  it.each<[Choice | null, string, string]>([
    [null, "service", "personal"],
    [{ kind: "provider", provider: "github" }, "account", "work"],
    [{ kind: "provider", provider: "google" }, "account", "personal"],
    [{ kind: "row", row: row({ default_vault: "work" }) }, "data", "work"],
    [{ kind: "browser", id: "chrome", name: "Chrome" }, "data", "personal"],
    [{ kind: "provider", provider: "google", reconnect: { provider: "google", account: "a", vault: "persona", services: [] } }, "account", "persona"],
  ])("%o starts at %s in %s", (choice, step, vault) => {
    expect(firstStep(choice)).toBe(step);
    expect(startVault(choice, vaults)).toBe(vault);
  });

  it("never picks the about-me vault on its own", () => {
    expect(startVault({ kind: "provider", provider: "github" }, [{ id: "persona" }, { id: "family" }])).toBe("family");
  });

  it("skips the account step for rows and browsers", () => {
    expect(steps({ kind: "row", row: row() })).not.toContain("account");
    expect(steps({ kind: "provider", provider: "notion" })).toContain("account");
  });

  it("chooses every service but channels, or the reconnected ones", () => {
    expect(startServices({ kind: "provider", provider: "telegram" })).toEqual(["chats", "groups"]);
    expect(startServices({ kind: "provider", provider: "whatsapp", reconnect: { provider: "whatsapp", account: "me", vault: "personal", services: ["chats", "background"] } })).toEqual(["chats"]);
    expect(startServices({ kind: "provider", provider: "notion" })).toEqual([]);
  });

  it("imports a row with an importer, signs in without one, and opens nothing for a row coming soon", () => {
    const takeout = row({ id: "takeout", live: "google" });
    expect(rowChoice(takeout, "live")).toEqual({ kind: "row", row: takeout });
    expect(rowChoice(row({ id: "takeout", live: "google", importable: false }), "live")).toEqual({ kind: "provider", provider: "google" });
    expect(rowChoice(row({ id: "chatgpt", importable: false }), "live")).toBeNull();
  });

  it("names the folder row in lower case inside a sentence", () => {
    const folder: Choice = { kind: "row", row: row() };
    expect(displayName(folder)).toBe("a folder on this computer");
    expect(sentenceName(folder)).toBe("A folder on this computer");
    expect(displayName({ kind: "row", row: row({ id: "chatgpt", name: "ChatGPT" }) })).toBe("ChatGPT");
  });

  it("names the accounts already connected only when another is added", () => {
    const connections = [
      { provider: "google", account: "ann@example.com", vault: "personal", services: ["gmail"] },
      { provider: "google", account: "bob@example.com", vault: "work", services: ["drive"] },
      { provider: "whatsapp", account: "this-computer", vault: "personal", services: ["chats"] },
    ];
    const st = status({ connections });
    expect(alreadyConnected({ kind: "provider", provider: "google" }, st)).toEqual(["ann@example.com", "bob@example.com"]);
    expect(alreadyConnected({ kind: "provider", provider: "google", reconnect: connections[0] }, st)).toEqual([]);
    expect(alreadyConnected({ kind: "provider", provider: "whatsapp" }, st)).toEqual([]);
    expect(alreadyConnected({ kind: "provider", provider: "github" }, st)).toEqual([]);
  });
});

describe("when Continue is enabled", () => {
  it.each<[string, Partial<GoogleStatus>, Partial<typeof fields>, boolean]>([
    ["github", {}, { token: "   " }, false],
    ["github", {}, { token: "ghp_x" }, true],
    ["google", { configured: true }, {}, true],
    ["google", {}, { clientId: "id" }, false],
    ["google", {}, { clientId: "id", clientSecret: "s" }, true],
    ["spotify", {}, { clientId: "id" }, true],
    ["slack", {}, { clientId: "1.2" }, true],
    ["notion", {}, {}, true],
    ["telegram", {}, {}, false],
    ["telegram", {}, { ready: true }, true],
  ])("%s with %o and %o: %s", (provider, st, typed, enabled) => {
    expect(accountContinues(provider as never, status(st), { ...fields, ...typed })).toBe(enabled);
  });

  it("needs a service, or a picked export", () => {
    expect(dataContinues({ kind: "provider", provider: "google" }, [], null)).toBe(false);
    expect(dataContinues({ kind: "provider", provider: "notion" }, [], null)).toBe(true);
    expect(dataContinues({ kind: "row", row: row() }, [], null)).toBe(false);
    expect(dataContinues({ kind: "row", row: row() }, [], "/home/ann/Projects")).toBe(true);
  });
});

describe("the Telegram step's button", () => {
  const hash = "0123456789abcdef0123456789abcdef";
  const typed = { configured: false, apiId: "12345", apiHash: hash, phone: "+1 555 010 0100", code: "", password: "" };
  it.each<[string, "phone" | "code" | "password", Partial<typeof typed>, boolean]>([
    ["a full phone stage", "phone", {}, true],
    ["5 digits of phone", "phone", { phone: "+1 (555) 0" }, false],
    ["6 digits among spaces", "phone", { phone: " 55 50 10 " }, true],
    ["a 31-character api_hash", "phone", { apiHash: hash.slice(1) }, false],
    ["a padded 32-character api_hash", "phone", { apiHash: ` ${hash} ` }, true],
    ["a 33-character api_hash", "phone", { apiHash: `${hash}0` }, false],
    ["an api_id with a letter", "phone", { apiId: "12a45" }, false],
    ["no api_id", "phone", { apiId: "" }, false],
    ["an app set up already", "phone", { configured: true, apiId: "", apiHash: "" }, true],
    ["a 4-digit code", "code", { code: "1234" }, false],
    ["a 5-digit code", "code", { code: "12 345" }, true],
    ["no password", "password", {}, false],
    ["a password of spaces", "password", { password: "  " }, true],
  ])("with %s: %s", (_, stage, over, enabled) => {
    expect(telegramSends(stage, { ...typed, ...over })).toBe(enabled);
  });
});

describe("closing", () => {
  it.each<[string, Choice | null, string[]]>([
    ["connecting", { kind: "provider", provider: "google" }, ["cancel_sign_in"]],
    ["connecting", { kind: "provider", provider: "telegram" }, ["cancel_sign_in"]],
    ["account", { kind: "provider", provider: "telegram" }, ["telegram_cancel"]],
    ["account", { kind: "provider", provider: "google" }, []],
    ["data", { kind: "provider", provider: "linkedin" }, ["linkedin_close"]],
    ["done", null, []],
  ])("at %s with %o calls %o", (step, choice, calls) => {
    expect(closeCalls(step as never, choice)).toEqual(calls);
  });
});

describe("while connecting", () => {
  it.each<[Choice | null, boolean, boolean]>([
    [{ kind: "provider", provider: "google" }, false, true],
    [{ kind: "provider", provider: "slack" }, false, true],
    [{ kind: "provider", provider: "google" }, true, false],
    [{ kind: "provider", provider: "telegram" }, false, false],
    [{ kind: "provider", provider: "linkedin" }, false, false],
    [{ kind: "row", row: row() }, false, false],
  ])("%o with progress %s can be cancelled: %s", (choice, progressed, can) => {
    expect(cancellable(choice, progressed)).toBe(can);
  });

  it("asks LinkedIn for new messages only while the feature is live", () => {
    expect(linkedinLive("live", true)).toBe(true);
    expect(linkedinLive("archive", true)).toBe(false);
    expect(linkedinLive("live", false)).toBe(false);
  });

  it.each<[number, number, string]>([
    [1, 2048, "1 chat added · 2.0 KB written"],
    [0, 0, "0 chats added · 0 B written"],
    [1204, 5_600_000, "1,204 chats added · 5.6 MB written"],
  ])("an import of %d items and %d bytes reads %s", (added, bytes_written, text) => {
    expect(importHeadline(["chat", "chats"], { added, bytes_written })).toBe(text);
  });

  it.each<[number, number, string]>([
    [1, 2, "1 day added · 2.0 KB written"],
    [3, 2, "3 days added · 2.0 KB written"],
  ])("a health import of %d days in %d files reads %s", (read, added, text) => {
    expect(importHeadline(["day", "days"], { added, bytes_written: 2048, read })).toBe(text);
  });

  it("titles the folder dialog for a row that wants an export, and generally for the folder row", () => {
    const row = (id: string, name: string) => ({ id, name }) as Connector;
    expect(folderDialogTitle(row("telegram", "Telegram"))).toBe("Choose your Telegram export");
    expect(folderDialogTitle(row("whatsapp", "WhatsApp"))).toBe("Choose your WhatsApp export");
    expect(folderDialogTitle(row("folder", "A folder on this computer"))).toBeUndefined();
    expect(folderDialogTitle(null)).toBeUndefined();
  });

  it("opens a connection's only folder, or its vault when it has several", () => {
    expect(connectionPath(["/work/github/ann"], "work")).toBe("/work/github/ann");
    expect(connectionPath(["/work/a", "/work/b"], "work")).toBe("/work");
  });
});

describe("the progress it shows", () => {
  const event = (service: string, account = "Ann@Example.com") => ({ account, service, phase: "p", done: 0, total: 0 });
  const google = (reconnect?: string): Choice => ({
    kind: "provider", provider: "google", ...(reconnect ? { reconnect: { provider: "google", account: reconnect, vault: "personal", services: [] } } : {}),
  });
  it.each<[string, Choice | null, ReturnType<typeof event>, boolean]>([
    ["a Google service for Google", google(), event("calendar"), true],
    ["another provider's", google(), event("github"), false],
    ["GitHub's own", { kind: "provider", provider: "github" }, event("github", "anyone"), true],
    ["the reconnected account in another case", google("ann@example.com"), event("gmail"), true],
    ["another account while reconnecting", google("bob@example.com"), event("gmail"), false],
    ["the import's row", { kind: "row", row: row({ id: "whatsapp" }) }, event("whatsapp"), true],
    ["another row's import", { kind: "row", row: row({ id: "chatgpt" }) }, event("whatsapp"), false],
    ["anything for a browser", { kind: "browser", id: "firefox", name: "Firefox" }, event("firefox"), false],
  ])("%s: %s", (_, choice, progress, shown) => {
    expect(progressMatches(choice, progress)).toBe(shown);
  });
});

describe("reconnecting", () => {
  const again = (provider: string, services: string[], extra: object = {}): Choice => ({
    kind: "provider", provider: provider as never, reconnect: { provider, account: "ann", vault: "work", services, ...extra },
  });
  it.each<[Choice | null, ReturnType<typeof prefill>]>([
    [null, { since: "", fullCopy: false, newMessages: false }],
    [{ kind: "provider", provider: "google" }, { since: "", fullCopy: false, newMessages: false }],
    [again("google", ["gmail"], { since: "2025-03-01", live: ["gmail"] }), { since: "2025-03-01", fullCopy: false, newMessages: false }],
    [again("google", ["gmail"], { live: [] }), { since: "", fullCopy: true, newMessages: false }],
    [again("linkedin", ["archive", "messages"]), { since: "", fullCopy: true, newMessages: true }],
    [again("whatsapp", ["chats"]), { since: "", fullCopy: true, newMessages: false }],
    [again("whatsapp", ["chats", "background"]), { since: "", fullCopy: true, newMessages: false }],
  ])("%o starts with %o", (choice, start) => {
    expect(prefill(choice)).toEqual(start);
  });
});

describe("the WhatsApp step", () => {
  const now = new Date("2026-12-28T12:00:00Z");
  const found = (newest: string | null) => ({ chats: 1204, messages: 58000, newest });
  const st = (over: Partial<WhatsappStatus>): WhatsappStatus => ({ supported: true, installed: true, problem: null, found: null, folder: "/home/ann/copied", chosen: true, ...over });
  it.each<[string, WhatsappStatus, Partial<ReturnType<typeof whatsappView>>]>([
    ["two days old", st({ found: found("2026-12-26T11:00:00Z") }),
      { found: "Found 1,204 chats with 58,000 messages, the newest from Dec 26. Continue to choose what comes in.", stale: true, folder: "/home/ann/copied" }],
    ["an hour old", st({ found: found("2026-12-28T11:00:00Z") }),
      { found: "Found 1,204 chats with 58,000 messages, the newest from 1 h ago. Continue to choose what comes in.", stale: false }],
    ["no newest", st({ found: found(null) }), { found: "Found 1,204 chats with 58,000 messages. Continue to choose what comes in.", stale: false }],
    ["one of each", st({ found: { chats: 1, messages: 1, newest: null } }), { found: "Found 1 chat with 1 message. Continue to choose what comes in." }],
    ["nothing chosen or copied", st({ supported: false, installed: false, chosen: false, folder: "/home/ann/Library/Group Containers/group.net.whatsapp.WhatsApp.shared" }),
      { missing: expect.stringMatching(/^Copy the folder group\.net\.whatsapp\.WhatsApp\.shared of a WhatsApp for Mac/), folder: null, recheck: false }],
    ["a chosen folder without chats", st({ installed: false }),
      { missing: expect.stringMatching(/^That folder holds no chats of WhatsApp for Mac\./), folder: "/home/ann/copied", recheck: true }],
    ["a chosen folder that is gone", st({ supported: false, installed: false }),
      { missing: expect.stringMatching(/^That folder holds no chats/), folder: "/home/ann/copied", recheck: false }],
    ["damaged", st({ problem: "WhatsApp's chats can't be read: file is not a database" }),
      { missing: null, problem: "WhatsApp's chats can't be read: file is not a database", recheck: true }],
  ])("%s", (_, status, view) => {
    expect(whatsappView(status, now)).toMatchObject(view);
  });
});
