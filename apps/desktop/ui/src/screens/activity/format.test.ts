import { describe, expect, it } from "vitest";
import type { ActivityEvent } from "../../bridge/commands";
import { accessState, appName, dayGroups, description, errorLine, summaryLine } from "./format";

const event = (fields: Partial<ActivityEvent>): ActivityEvent => ({ at: "2026-12-28T10:00:00Z", actor: "ai", client: "claude", tool: "grep", detail: "grep beach", paths: [], ...fields });

describe("activity entries", () => {
  it("describes AI tools by their phrase and the user's own changes as written", () => {
    expect(description(event({}))).toBe("Searched for beach");
    expect(description(event({ tool: "cat", detail: "Read it" }))).toBe("Read it");
    expect(description(event({ actor: "you", client: "", tool: "rename", detail: "rename a to b" }))).toBe("rename a to b");
  });

  it("counts a summary's requests and files with their plurals", () => {
    expect(summaryLine(1, 1)).toBe("1 request · 1 file shared");
    expect(summaryLine(0, 0)).toBe("0 requests · 0 files shared");
    expect(summaryLine(1200, 3)).toBe("1,200 requests · 3 files shared");
  });

  it("words an error by the first rule that matches", () => {
    expect(errorLine("not allowed by the person")).toBe("Not allowed by you");
    expect(errorLine("not found: /work/a")).toBe("Unavailable: missing or outside its permissions");
    expect(errorLine("That is OUTSIDE the app's Permissions")).toBe("Withheld: outside its permissions");
    expect(errorLine("unknown AI app \"x\"")).toBe("Withheld: outside its permissions");
    expect(errorLine("disk full")).toBe("Couldn't finish: disk full");
    expect(errorLine(undefined)).toBeNull();
  });

  it("names apps and tells their access", () => {
    const apps = [{ id: "claude", name: "Claude", connected: true }, { id: "bot", name: "Bot", connected: false }];
    expect(appName("claude", apps)).toBe("Claude");
    expect(appName("pemrik-ask", apps)).toBe("Ask");
    expect(appName("gone", apps)).toBe("gone");
    expect(["claude", "bot", "gone", "pemrik-ask"].map((id) => accessState(id, apps))).toEqual(["revoke", "none", "removed", null]);
  });

  it("groups consecutive events of one day", () => {
    const now = new Date(2026, 11, 28, 12);
    const at = (d: number, h: number) => new Date(2026, 11, d, h).toISOString();
    const groups = dayGroups([event({ at: at(28, 9) }), event({ at: at(28, 1) }), event({ at: at(27, 23) }), event({ at: at(3, 10) })], now, "en-US");
    expect(groups.map((group) => [group.title, group.events.length])).toEqual([["Today", 2], ["Yesterday", 1], ["December 3, 2026", 1]]);
  });
});
