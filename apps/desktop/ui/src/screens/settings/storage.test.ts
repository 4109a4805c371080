import { describe, expect, it } from "vitest";
import { previewSetupNote } from "../../shared/cloud/cloudForm";
import { codeWorks, exportReady, lastSyncedText, limitBytes, progressText, standInPlace } from "./storage";

describe("where the preview keeps its copy", () => {
  it("names this computer's folder, the drive's own once it has an id", () => {
    expect(standInPlace("/home/ann/.local/share/Pemrik/cloud-stand-in/0a", "0a")).toBe("~/.local/share/Pemrik/cloud-stand-in/0a on this computer");
    expect(standInPlace("/data/Pemrik/cloud-stand-in", null)).toBe("a folder in /data/Pemrik/cloud-stand-in on this computer");
    expect(standInPlace(null, null)).toBe("a folder on this computer");
  });

  it("tells the new computer where the copy is on the other", () => {
    const id = "0123456789abcdef0123456789abcdef";
    expect(previewSetupNote(id)).toContain(`on the other computer, in ~/.local/share/Pemrik/cloud-stand-in/${id} ($XDG_DATA_HOME/Pemrik/cloud-stand-in`);
    expect(previewSetupNote("")).toContain("~/.local/share/Pemrik/cloud-stand-in/{drive id}");
  });
});

describe("the originals limit field", () => {
  it.each([
    ["10.5", 11274289152],
    ["10", 10737418240],
    ["0", 0],
    ["100000", 107374182400000],
    [" 2 ", 2147483648],
    ["-1", null],
    ["", null],
    ["   ", null],
    ["200000", null],
    ["ten", null],
    ["Infinity", null],
  ])("%j gives %j bytes", (text, bytes) => expect(limitBytes(text)).toBe(bytes));
});

describe("the time since the last sync", () => {
  const now = Date.parse("2026-12-28T10:00:00Z");
  it.each([
    [null, "not synced yet"],
    ["2026-12-28T09:59:30Z", "last synced just now"],
    ["2026-12-28T10:00:20Z", "last synced just now"],
    ["2026-12-28T09:59:00Z", "last synced 1 min ago"],
    ["2026-12-28T09:17:59Z", "last synced 42 min ago"],
  ])("%j reads %j", (synced, text) => expect(lastSyncedText(synced, now)).toBe(text));
});

it("a pairing code works until its expiry second", () => {
  const expires = 1_800_000_000;
  expect(codeWorks(expires, expires * 1000 - 1)).toBe(true);
  expect(codeWorks(expires, expires * 1000)).toBe(false);
});

it.each([
  ["", "", false, false],
  ["a", "b", false, false],
  ["a", "a", false, true],
  ["a", "a", true, false],
  ["secret", "secret ", false, false],
])("export with %j and %j (working %j) is ready: %j", (passphrase, again, working, ready) =>
  expect(exportReady(passphrase, again, working)).toBe(ready),
);

it("the progress line rounds to kilobytes", () => {
  expect(progressText({ files_done: 2, files_total: 5, bytes_done: 1536, bytes_total: 10240 })).toBe("2 of 5 files · 2 of 10 KB");
});
