import { describe, expect, it } from "vitest";
import {
  addedLine,
  firstVault,
  importedLine,
  isSyncing,
  matches,
  opens,
  placesCount,
  progressLine,
  providerRows,
  relativeTime,
  serviceLabel,
  servicesLine,
  stateWord,
  storedLine,
  syncedLine,
  wantedVault,
  type Connection,
  type ConnectionDetails,
  type Connector,
  type Opens,
} from "./format";

const google: Connection = { provider: "google", account: "ann@example.com", vault: "personal", services: ["gmail", "calendar"], live: ["gmail"] };
const details = (over: Partial<ConnectionDetails> = {}): ConnectionDetails => ({ key: "google:ann@example.com", paused: false, files: 1234, bytes: 5_600_000, folders: [], problem: null, ...over });

describe("what a catalogue row opens", () => {
  // Row and LinkedIn feature: what it opens, and the service step's word for it.
  it.each<[Pick<Connector, "id" | "live" | "importable">, string, Opens, string]>([
    [{ id: "folder", live: null, importable: true }, "live", { kind: "import", folder: true, live: null }, "Folder"],
    [{ id: "chatgpt", live: null, importable: true }, "live", { kind: "import", folder: false, live: null }, "Export"],
    // A row naming a provider imports, and can sign in instead.
    [{ id: "gmail", live: "google", importable: true }, "live", { kind: "import", folder: false, live: "google" }, "Export"],
    [{ id: "whatsapp", live: "whatsapp", importable: true }, "live", { kind: "import", folder: false, live: "whatsapp" }, "Export"],
    [{ id: "spotify", live: "spotify", importable: true }, "live", { kind: "import", folder: false, live: "spotify" }, "Export"],
    [{ id: "notion", live: null, importable: true }, "live", { kind: "import", folder: false, live: "notion" }, "Export"],
    [{ id: "linkedin", live: null, importable: true }, "archive", { kind: "import", folder: false, live: "linkedin" }, "Export"],
    [{ id: "linkedin", live: null, importable: true }, "off", { kind: "import", folder: false, live: null }, "Export"],
    // Without an importer: the provider's sign-in, else coming soon.
    [{ id: "takeout", live: "google", importable: false }, "live", { kind: "provider", provider: "google" }, "Sign in"],
    [{ id: "whatsapp", live: "whatsapp", importable: false }, "live", { kind: "provider", provider: "whatsapp" }, "Copied chats or export"],
    [{ id: "linkedin", live: null, importable: false }, "off", null, "Coming soon"],
    [{ id: "chatgpt", live: null, importable: false }, "live", null, "Coming soon"],
    [{ id: "x", live: "myspace", importable: false }, "live", null, "Coming soon"],
  ])("%o with LinkedIn %s", (row, linkedin, wanted, label) => {
    expect(opens(row, linkedin)).toEqual(wanted);
    expect(serviceLabel(row, linkedin)).toBe(label);
  });

  it("counts the places that open something", () => {
    const rows = [{ id: "chatgpt", live: null, importable: true }, { id: "linkedin", live: null, importable: false }, { id: "x", live: null, importable: false }];
    expect(placesCount(rows, "live")).toBe(2);
    expect(placesCount(rows, "off")).toBe(1);
  });

  it("lists what was imported with each vault's name", () => {
    const vaults = [{ id: "personal", name: "Personal" }];
    expect(importedLine([], vaults)).toBeNull();
    expect(importedLine([["personal", "me"], ["gone", "ann@example.com"]], vaults)).toBe("Already imported: me (Personal), ann@example.com (gone). A newer export updates it.");
  });

  it("matches the name, what it brings and the id, trimmed and in any case", () => {
    const row = { id: "chatgpt", name: "ChatGPT", brings: "Your conversations." };
    expect(matches(row, "  CONVERSATIONS ")).toBe(true);
    expect(matches(row, "conversations chatgpt")).toBe(false);
    expect(matches(row, "chatgpt")).toBe(true);
  });
});

describe("a connection's lines", () => {
  it("labels services and marks the live ones", () => {
    expect(servicesLine(google)).toBe("Gmail (live), Calendar");
    expect(servicesLine({ provider: "linkedin", account: "a", vault: "w", services: ["messages"] })).toBe("messages");
  });

  it.each([
    ["2026-03-10T11:59:30Z", "just now"],
    ["2026-03-10T11:15:00Z", "45 min ago"],
    ["2026-03-09T13:00:00Z", "23 h ago"],
    ["2026-03-01T12:00:00Z", "Mar 1"],
    ["2025-12-24T12:00:00Z", "Dec 24, 2025"],
  ])("a sync at %s reads %s", (at, text) => {
    expect(relativeTime(at, new Date("2026-03-10T12:00:00Z"), "en-US")).toBe(text);
  });

  it("says how it syncs", () => {
    const now = new Date("2026-03-10T12:00:00Z");
    expect(syncedLine({ ...google, last_sync: "2026-03-10T11:59:30Z" }, now)).toBe("synced just now");
    expect(syncedLine(google, now)).toBe("not synced yet");
    expect(syncedLine({ provider: "notion", account: "ws", vault: "work", services: [], last_sync: "2026-03-10T11:59:00Z" }, now)).toBe("searched live");
  });

  it.each([
    [999, "1,234 files · 999 B stored"],
    [1000, "1,234 files · 1.0 KB stored"],
    [99_949, "1,234 files · 99.9 KB stored"],
    [100_000, "1,234 files · 100 KB stored"],
    [5_600_000, "1,234 files · 5.6 MB stored"],
    [2_000_000_000_000, "1,234 files · 2.0 TB stored"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(storedLine(details({ bytes }), "en-US")).toBe(text);
  });

  it("counts one file as one", () => {
    expect(storedLine(details({ files: 1, bytes: 10 }), "en-US")).toBe("1 file · 10 B stored");
  });

  it("measures until the details come", () => {
    expect(storedLine(undefined)).toBe("Measuring stored files…");
  });

  it("tells its state, syncing first", () => {
    const progress = { account: "ann@example.com", service: "gmail", phase: "Reading mail", done: 3, total: 1200 };
    expect(isSyncing(google, null, progress)).toBe(true);
    expect(isSyncing(google, null, { ...progress, service: "youtube" })).toBe(false);
    expect(isSyncing({ provider: "github", account: "ann@example.com", vault: "w", services: ["repos"] }, null, progress)).toBe(false);
    expect(isSyncing(google, "google:ann@example.com", null)).toBe(true);
    expect(isSyncing(google, null, { ...progress, account: "Ann@Example.com" })).toBe(true);
    expect(isSyncing(google, null, { ...progress, account: "bob@example.com" })).toBe(false);
    expect(progressLine(progress, "en-US")).toBe("ann@example.com: Reading mail · 3 of 1,200");
    expect(progressLine({ ...progress, total: 0 })).toBe("ann@example.com: Reading mail");
    expect(stateWord(true, details({ paused: true }))).toBe("Syncing…");
    expect(stateWord(false, details({ paused: true, problem: "x" }))).toBe("Paused");
    expect(stateWord(false, details({ problem: "x" }))).toBe("Needs attention");
    expect(stateWord(false, undefined)).toBe("Connected");
  });
});

describe("connecting", () => {
  it("offers each provider once, another account where several are allowed", () => {
    const whatsapp: Connection = { provider: "whatsapp", account: "me", vault: "personal", services: ["chats"] };
    const rows = providerRows([google, whatsapp], "off");
    expect(rows.map((row) => row.provider)).toEqual(["google", "spotify", "github", "telegram", "notion", "slack"]);
    expect(rows[0]).toMatchObject({ title: "Connect another Google account", action: "Add account" });
    expect(rows[1]).toMatchObject({ title: "Connect Spotify", action: "Connect" });
    expect(providerRows([], "live").map((row) => row.provider)).toContain("linkedin");
  });

  it.each([
    [["persona", "personal", "work"], "personal", "personal"],
    [["persona", "work"], "personal", "work"],
    [["persona"], "personal", "personal"],
    [["persona", "family", "work"], "work", "work"],
  ])("vaults %o wanting %s choose %s", (ids, wanted, chosen) => {
    expect(firstVault(ids.map((id) => ({ id })), wanted)).toBe(chosen);
  });

  it("wants the row's vault, else work for GitHub and LinkedIn, else personal", () => {
    expect(wantedVault("github", null)).toBe("work");
    expect(wantedVault("google", null)).toBe("personal");
    expect(wantedVault(null, { default_vault: "work" })).toBe("work");
  });

  it("names what was added", () => {
    expect(addedLine([])).toBeNull();
    expect(addedLine([["work", "ann"]])).toBe("Added · ann");
    expect(addedLine([["work", "ann"], ["personal", "bob"]])).toBe("Added · 2 accounts");
  });
});
