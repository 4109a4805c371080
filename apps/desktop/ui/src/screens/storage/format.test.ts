import { expect, it } from "vitest";
import { formatBytes } from "../../shared/sizes";
import { changedText, oldMailYears, serviceLine, share, storedFolders, type Entry } from "./format";

const folder = (path: string, live = false): Entry => ({ path, name: path.split("/").pop()!, kind: "folder", live });

it("archives only mail years more than two years back", () => {
  const years = ["2022", "2023", "2024", "2025", "2026"].map((y) => folder(`/personal/gmail/ann/${y}`));
  const others = [folder("/personal/gmail/ann/Drafts"), folder("/personal/gmail/ann/20231"), { ...folder("/personal/gmail/ann/2021"), kind: "file" as const }];
  expect(oldMailYears([...years, ...others], 2026)).toEqual(["/personal/gmail/ann/2022", "/personal/gmail/ann/2023"]);
  expect(oldMailYears(years, 2024)).toEqual([]);
});

it("deletes only the stored folders of a service", () => {
  expect(storedFolders([folder("/p/gmail/ann"), folder("/p/gmail/bob", true), { ...folder("/p/gmail/x.md"), kind: "file" }])).toEqual(["/p/gmail/ann"]);
});

it.each([
  [0, "0 B"],
  [999, "999 B"],
  [1000, "1.0 KB"],
  [1_500_000_000, "1.5 GB"],
  [120_000_000, "120 MB"],
  [5_000_000_000_000_000, "5000 TB"],
])("%d bytes read %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));

it("shares divide against at least 1 and keep their floor", () => {
  expect(share(0, 0)).toBe(0);
  expect(share(5, 0)).toBe(500);
  expect(share(1, 1000, 2)).toBe(2);
  expect(share(250, 1000)).toBe(25);
});

it.each([
  [1, 1, "1 file"],
  [1, 2400, "2,400 files"],
  [3, 0, "3 accounts · 0 files"],
])("%d accounts and %d files read %s", (accounts, files, text) => expect(serviceLine(accounts, files)).toBe(text));

it("reports one item by its name and several by their count", () => {
  expect(changedText("Archived", ["/p/gmail/ann/2023"])).toBe('Archived "2023"');
  expect(changedText("Moved to the Trash:", ["/a", "/b"])).toBe("Moved to the Trash: 2 items");
});
