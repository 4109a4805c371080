import { describe, expect, it } from "vitest";
import type { Connector, GoogleStatus } from "./format";
import { accountContinues, closeCalls, dataContinues, firstStep, rowChoice, startServices, startVault, steps, type Choice } from "./wizard";

const row = (over: Partial<Connector> = {}): Connector => ({
  id: "folder", name: "A folder on this computer", category: "files", service: "local", brings: "", steps: [], url: null,
  accepts: [], live: null, default_vault: "personal", unit: ["file", "files"], accounts: [], ...over,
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

  it("opens nothing for a row coming soon", () => {
    expect(rowChoice(row({ id: "chatgpt" }), "live")).toBeNull();
    expect(rowChoice(row({ id: "takeout", live: "google" }), "live")).toEqual({ kind: "provider", provider: "google" });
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

describe("closing", () => {
  it.each<[string, Choice | null, string[]]>([
    ["connecting", { kind: "provider", provider: "google" }, ["cancel_sign_in"]],
    ["connecting", { kind: "provider", provider: "telegram" }, ["cancel_sign_in"]],
    ["account", { kind: "provider", provider: "telegram" }, ["telegram_cancel"]],
    ["account", { kind: "provider", provider: "google" }, []],
    ["done", null, []],
  ])("at %s with %o calls %o", (step, choice, calls) => {
    expect(closeCalls(step as never, choice)).toEqual(calls);
  });
});
