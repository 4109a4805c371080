import { describe, expect, it } from "vitest";
import type { AiApp } from "../../bridge/commands";
import { vaultUsage } from "../../shared/vaults/vaultUsage";
import { lastUsedText, relativeTime, splitLink, vaultAccess, vaultCaption } from "./format";

const app = (lists: Partial<AiApp>): AiApp => ({ id: "bot", name: "Bot", allow: [], deny: [], write: [], notes: null, last_used: null, ...lists });

describe("vault access", () => {
  it("reads the lists as the segments show them", () => {
    expect(vaultAccess(app({ allow: ["/"] }), "work").shown).toBe("read");
    expect(vaultAccess(app({ allow: ["/"], deny: ["/"] }), "work")).toEqual({ hidden: true, shown: "none", partly: false });
    expect(vaultAccess(app({ allow: ["/work/Projects"] }), "work")).toEqual({ hidden: false, shown: "none", partly: true });
    // The write check is exact; the allow entry makes it Read.
    expect(vaultAccess(app({ allow: ["/work"], write: ["/Work"] }), "work").shown).toBe("read");
    expect(vaultAccess(app({ allow: ["/work"], write: ["/work"], deny: ["/Work"] }), "work").hidden).toBe(true);
  });

  it("captions a vault by the first that applies, with the size every screen shows", () => {
    const vault = { id: "work", name: "Work", isolated: false, files: 1234, bytes: 5_600_000, services: [] };
    const folder = { link: { kind: "folder" as const, name: "Documents", path: "/home/ann/Documents", vault: "work" }, files: 1, bytes: 7500, last_scan: null };
    const reading = { folders: [folder] } as unknown as Parameters<typeof vaultUsage>[1];
    const own = vaultUsage(vault, null);
    expect(vaultCaption(app({ allow: ["/work/a"] }), "work", own)).toBe("Only some folders");
    expect(vaultCaption(app({ allow: ["/work"], deny: ["/work/private"] }), "work", own)).toBe("Some folders hidden");
    expect(vaultCaption(app({}), "work", vaultUsage({ ...vault, files: 0, bytes: 0 }, reading))).toBe("Read in place · 1 file · 7.5 KB");
    expect(vaultCaption(app({}), "work", own)).toBe("1,234 files · 5.6 MB");
    expect(vaultCaption(app({}), "work", vaultUsage({ ...vault, files: 0, bytes: 0 }, null))).toBe("Empty");
  });
});

describe("numbers and times", () => {
  it("tells how long ago", () => {
    const now = new Date("2026-12-28T12:00:00Z");
    expect(relativeTime("2026-12-28T11:59:30Z", now)).toBe("just now");
    expect(relativeTime("2026-12-28T11:15:00Z", now)).toBe("45 min ago");
    expect(relativeTime("2026-12-27T13:00:00Z", now)).toBe("23 h ago");
    expect(relativeTime("2026-03-04T12:00:00Z", now, "en-US")).toBe("Mar 4");
    expect(relativeTime("2025-03-04T12:00:00Z", now, "en-US")).toBe("Mar 4, 2025");
    expect(lastUsedText(app({}), now)).toBe("Hasn't used your drive yet");
  });

  it("splits a link at /mcp/", () => {
    expect(splitLink("https://x.ngrok.app/mcp/pmk_ab")).toEqual({ base: "https://x.ngrok.app", key: "pmk_ab" });
    expect(splitLink("https://x")).toBeNull();
  });
});
