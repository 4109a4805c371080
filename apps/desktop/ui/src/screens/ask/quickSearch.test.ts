import { describe, expect, it } from "vitest";
import { chipText, furtherMatches } from "./Matches";
import type { SearchHit } from "../../bridge/commands";
import { cardFacts, keepHits, quickCounts, rowFacts, shownLines } from "./quickSearch";

const hit = (path: string, text = "x"): SearchHit => ({ path, terms_found: [], lines: [{ path, line: 1, text }] });

describe("the quick drive search", () => {
  it("keeps one hit per path, in active storage or in a searched archive", () => {
    const hits = [hit("/p/a.md", "first"), hit("/p/a.md", "again"), hit("/p/old.md"), hit("/p/gone.md"), hit("/p/unknown.md")];
    const modes = { "/p/a.md": "active", "/p/old.md": "archive", "/p/gone.md": "excluded" };
    expect(keepHits(hits, modes, false).map((h) => h.lines[0].text)).toEqual(["first"]);
    expect(keepHits(hits, modes, true).map((h) => h.path)).toEqual(["/p/a.md", "/p/old.md"]);
  });

  it.each<[string, string[], string[]]>([
    ["bookkeeping keys and rules are skipped", ["---", "message_id: <a@b>", "thread_id: 1", "labels: [x]", "attachments: []", "Flight to Lisbon"], ["Flight to Lisbon"]],
    ["a quoted value loses its quotes", ['subject: "Flight to Lisbon"', 'from: "Ana" <a@b>'], ["subject: Flight to Lisbon", 'from: "Ana" <a@b>']],
    ["at most two lines", ["one", "two", "three"], ["one", "two"]],
    ["a key only starting like a skipped one stays", ["labels_extra: y"], ["labels_extra: y"]],
  ])("matching lines: %s", (_name, lines, shown) => {
    expect(shownLines(lines.map((text, i) => ({ path: "/a.md", line: i + 1, text })))).toEqual(shown);
  });

  it.each<[number, number, string]>([
    [1, 1, "1 match · searched 1 file"],
    [2, 1200, "2 matches · searched 1,200 files"],
  ])("%i hits in %i files read %s", (hits, searched, text) => {
    expect(quickCounts({ hits: Array.from({ length: hits }, (_, i) => hit(`/p/${i}`)), terms: [], files_searched: searched })).toBe(text);
  });

  it.each<[string, string[], string[]]>([
    ["/personal/gmail/ana@x.com/2024/05/12 Flight/message.md", ["Gmail", "ana@x.com", "May 12, 2024"], ["Gmail", "May 12, 2024"]],
    ["/personal/local/Reports/q3.pdf", ["On this computer", "Reports"], ["On this computer"]],
    ["/personal/notes.md", [], []],
    ["/personal/local/2024/05/notes.md", ["On this computer", "2024"], ["On this computer"]],
  ])("%s is described as %j, its source row as %j", (path, card, row) => {
    const now = new Date(2026, 0, 1);
    expect(cardFacts(path, now)).toEqual(card);
    expect(rowFacts(path, now)).toEqual(row);
  });
});

describe("the sources chip", () => {
  it("counts the further matches that are not already sources", () => {
    expect(furtherMatches(["/a", "/b"], ["/b", "/c", "/c", "/d"])).toEqual(["/c", "/d"]);
  });

  it.each<[number, number, string]>([
    [1, 0, "1 source"],
    [3, 1, "3 sources · 1 more match"],
    [0, 2, "2 more matches"],
  ])("%i sources and %i further matches read %s", (sources, further, text) => {
    expect(chipText(sources, further)).toBe(text);
  });
});
