import { describe, expect, it } from "vitest";
import { cardKind, cardPaths } from "./fileCards";

describe("file cards", () => {
  it.each([
    ["/work/Taxes/return.PDF", "PDF"],
    ["/personal/photos/a.heic", "Photo"],
    ["/work/plan.docx", "Document"],
    ["/work/budget.csv", "Spreadsheet"],
    ["/work/deck.key", "Slides"],
    ["/personal/notes/x.md", "Text"],
    ["/personal/music/song.mp3", null],
  ])("%s is %s", (path, kind) => expect(cardKind(path)).toBe(kind));

  it("comes only for a question that asks for files, once per file, never for mail messages or photos already shown", () => {
    const sources = ["/work/a.pdf", "/work/a.pdf", "/personal/gmail/2024/01/x/message.md", "/personal/photos/ann.jpg", "/work/song.mp3"];
    expect(cardPaths("Show me the lease", sources, new Set(["/personal/photos/ann.jpg"]))).toEqual(["/work/a.pdf"]);
    expect(cardPaths("WHERE is it?", ["/work/a.pdf"], new Set())).toEqual(["/work/a.pdf"]);
    expect(cardPaths("Summarise my lease", sources, new Set())).toEqual([]);
    expect(cardPaths("Showcase my work", ["/work/a.pdf"], new Set())).toEqual([]); // whole words only
  });
});
