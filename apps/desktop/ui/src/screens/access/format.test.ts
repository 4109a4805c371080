import { describe, expect, it } from "vitest";
import type { AiApp } from "../../bridge/commands";
import { countText, lastUsedText, relativeTime, sizeText, splitLink, vaultAccess, vaultCaption } from "./format";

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

  it("captions a vault by the first that applies", () => {
    const vault = { id: "work", files: 1234, bytes: 5_600_000 };
    expect(vaultCaption(app({ allow: ["/work/a"] }), vault, null, "en-US")).toBe("Only some folders");
    expect(vaultCaption(app({ allow: ["/work"], deny: ["/work/private"] }), vault, null, "en-US")).toBe("Some folders hidden");
    expect(vaultCaption(app({}), vault, 7, "en-US")).toBe("Read in place · 7 files");
    expect(vaultCaption(app({}), vault, null, "en-US")).toBe("1,234 files · 5.6 MB");
    expect(vaultCaption(app({}), { id: "work", files: 0, bytes: 0 }, null, "en-US")).toBe("Empty");
  });
});

describe("numbers and times", () => {
  it("counts and sizes", () => {
    expect(countText(1, "en-US")).toBe("1 file");
    expect(countText(0, "en-US")).toBe("0 files");
    expect([999, 1000, 99_949, 100_000, 123_456_789, 2e12].map(sizeText)).toEqual(["999 B", "1.0 KB", "99.9 KB", "100 KB", "123 MB", "2.0 TB"]);
  });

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
