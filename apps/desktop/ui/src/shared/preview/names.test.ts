import { expect, it } from "vitest";
import { blobType, canChange, countText, displayName, fileTypeLabel, iconKind, itemText, listingDate, previewKind, renameSelection, serviceLabel } from "./names";

it("display names drop the day of dated items, a chat's .md, and show a message by its folder", () => {
  const cases: [string, string][] = [
    ["/", "Drive"],
    ["/personal/notes/todo.md", "todo.md"],
    ["/personal/gmail/me@x.com/2024/03/14 Lunch plans/message.md", "Lunch plans"],
    ["/personal/whatsapp/Mum/2024/03/05 Tuesday.md", "Tuesday.md"],
    // a day only where the fourth and fifth names are a year and a month
    ["/personal/notes/2024/March/05 Tuesday.md", "05 Tuesday.md"],
    ["/personal/chatgpt/2024/Trip ideas.md", "Trip ideas"],
    ["/personal/claude/notes.txt", "notes.txt"],
  ];
  for (const [path, name] of cases) expect(displayName(path), path).toBe(name);
  expect(serviceLabel("local")).toBe("On this computer");
  expect(serviceLabel("toString")).toBe("toString");
});

it("icon and preview kinds by path and extension, in any case", () => {
  const cases: [string, string, string][] = [
    ["/p/gmail/a/2024/03/14 Hi", "email", "text"],
    ["/p/gmail/a/2024/03/14 Hi/message.md", "email", "text"],
    ["/p/chatgpt/Talk.md", "chat", "text"],
    ["/p/docs/Report.PDF", "pdf", "pdf"],
    ["/p/docs/data.tsv", "text", "sheet"],
    ["/p/docs/data.CSV", "sheet", "sheet"],
    ["/p/docs/deck.key", "slides", "slides"],
    ["/p/docs/cal.ics", "event", "calendar"],
    ["/p/pics/a.Heic", "image", "image"],
    ["/p/pics/b.tif", "text", "image"],
    ["/p/clips/c.mov", "video", "video"],
    ["/p/code/main.cpp", "text", "code"],
    ["/p/code/app.ts", "code", "code"],
    ["/p/x/.bashrc", "text", "text"],
    ["/p/x/README", "text", "text"],
  ];
  for (const [path, icon, preview] of cases) expect([iconKind(path), previewKind(path)], path).toEqual([icon, preview]);
  expect(["a.jpg", "a.svg", "a.tif", "a.mov", "a.m4v", "a.pdf", "a.webm"].map((n) => blobType(`/p/${n}`))).toEqual([
    "image/jpeg",
    "image/svg+xml",
    "image/tiff",
    "video/quicktime",
    "video/mp4",
    "application/pdf",
    "video/webm",
  ]);
});

it("file type labels", () => {
  const cases: [string | undefined, string][] = [
    ["application/pdf", "PDF"],
    ["text/markdown", "Note"],
    ["application/vnd.openxmlformats-officedocument.wordprocessingml.document", "Word document"],
    ["application/vnd.oasis.opendocument.spreadsheet", "Spreadsheet"],
    ["application/vnd.ms-powerpoint.presentation", "Slides"],
    ["image/heic", "Image"],
    ["video/mp4", "Video"],
    ["application/zip", "File"],
    [undefined, "File"],
  ];
  for (const [type, label] of cases) expect(fileTypeLabel(type), type).toBe(label);
});

it("the screen changes only items two names deep that are not live, a service folder or notes", () => {
  const cases: [string, boolean, boolean][] = [
    ["/personal", false, false],
    ["/personal/gmail", false, false],
    ["/personal/notes", false, false],
    ["/personal/Taxes", false, true],
    ["/personal/gmail/me@x.com", false, true],
    ["/personal/notes/todo.md", false, true],
    ["/personal/Taxes/2024.pdf", true, false],
  ];
  for (const [path, live, can] of cases) expect(canChange(path, live), path).toBe(can);
});

it("counts, items and listing dates", () => {
  expect([countText(1, "file"), countText(0, "source"), countText(2500, "file")]).toEqual(["1 file", "0 sources", "2,500 files"]);
  expect([itemText(["/p/a/b.txt"]), itemText(["/p/a", "/p/b"])]).toEqual(['"b.txt"', "2 items"]);
  const now = new Date(2026, 5, 1);
  expect(listingDate("/p/x/a.txt", "2026-03-04T10:00:00+00:00", now)).toBe("Mar 4");
  expect(listingDate("/p/x/a.txt", "2024-12-25T10:00:00", now)).toBe("Dec 25, 2024");
  // a dated path wins over the modification time
  expect(listingDate("/p/whatsapp/Mum/2023/07/09 Sunday.md", "2026-03-04T10:00:00", now)).toBe("Jul 9, 2023");
  expect(listingDate("/p/x/a.txt", undefined, now)).toBe("");
});

it("renaming selects the name before the last dot of files and albums", () => {
  const cases: [string, boolean, [number, number]][] = [
    ["report.final.pdf", false, [0, 12]],
    [".bashrc", false, [0, 7]],
    ["README", false, [0, 6]],
    ["Trip.album", true, [0, 4]],
    ["v1.2", true, [0, 4]],
  ];
  for (const [name, folder, range] of cases) expect(renameSelection(name, folder), name).toEqual(range);
});
