import { describe, expect, it } from "vitest";
import { photoRefusal, photoType } from "./photoBytes";
import { albumFolder, albumName, downloadedText, namingFaces, shownPhotos, type Decisions } from "./personResults";
import type { PersonMatch } from "./steps";

const m = (path: string, classification: PersonMatch["classification"], face_id = `face-${path}`): PersonMatch => ({ path, face_id, score: 0.4, classification });
const matches = [m("/personal/a.jpg", "match"), m("/personal/b.jpg", "borderline"), m("/personal/c.jpg", "borderline")];

describe("borderline photos", () => {
  it.each<[string, Decisions, string[]]>([
    ["unanswered stay out", {}, ["/personal/a.jpg"]],
    ["answered No stay out", { "/personal/b.jpg": "no" }, ["/personal/a.jpg"]],
    ["answered Yes join", { "/personal/b.jpg": "yes" }, ["/personal/a.jpg", "/personal/b.jpg"]],
  ])("%s the shown photos and the faces for naming", (_name, decisions, shown) => {
    expect(shownPhotos(matches, decisions).map((p) => p.path)).toEqual(shown);
    const faces = namingFaces(matches, decisions, new Set());
    expect(faces).toEqual(shown.filter((p) => p !== "/personal/a.jpg").map((p) => `face-${p}`));
  });

  it("names with the searched face first when the drive has it, then ticked and confirmed faces once each", () => {
    const found = [m("/personal/a.jpg", "match", "q"), m("/personal/b.jpg", "borderline", "q"), m("/personal/c.jpg", "match", "c")];
    expect(namingFaces(found, { "/personal/b.jpg": "yes" }, new Set(["/personal/c.jpg"]), "q")).toEqual(["q", "c"]);
    expect(namingFaces(found, {}, new Set(), "elsewhere")).toEqual([]);
  });
});

describe("the album a search saves", () => {
  it.each<[string, string[], string[], string]>([
    ["the personal vault when the drive has one", ["work", "personal"], ["work"], "/personal/people"],
    ["else the first vault searched", ["work", "family"], ["family", "work"], "/family/people"],
    ["never the persona vault", ["persona", "work", "family"], ["persona", "family"], "/family/people"],
    ["a searched vault the drive lost is passed over", ["work"], ["gone", "work"], "/work/people"],
    ["else the drive's first vault beside persona", ["persona", "work"], ["persona"], "/work/people"],
  ])("goes to %s", (_name, vaults, scope, folder) => {
    expect(albumFolder(vaults, scope)).toBe(folder);
  });
  it.each([["  Maria ", "Maria"], ["   ", "People"], ["", "People"]])("typed %j is named %j", (typed, name) => {
    expect(albumName(typed)).toBe(name);
  });
});

describe("downloading originals", () => {
  it.each([[3, 0, "3 originals downloaded to this computer."], [3, 1, "2 originals downloaded to this computer. 1 could not be downloaded. Try again."]])(
    "%i done with %i failed",
    (done, failed, text) => expect(downloadedText(done, failed)).toBe(text),
  );
});

describe("photo bytes", () => {
  const riff = [..."RIFF"].map((c) => c.charCodeAt(0));
  const webp = [...riff, 0, 0, 0, 0, ...[..."WEBP"].map((c) => c.charCodeAt(0))];
  it.each<[string, ArrayLike<number>, string | null, string | null]>([
    ["JPEG", [0xff, 0xd8, 0xff], "image/jpeg", null],
    ["PNG", [0x89, 0x50, 0x4e, 0x47, 0x0d], "image/png", null],
    ["WebP", webp, "image/webp", null],
    ["RIFF that is not WebP", [...riff, 0, 0, 0, 0, 0x41, 0x56, 0x49, 0x20], null, "Choose a JPEG, PNG or WebP photo."],
    ["HEIC", [0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70, 0x68, 0x65, 0x69, 0x63], null, "Choose a JPEG, PNG or WebP photo."],
    ["a lone JPEG byte", [0xff], null, "Choose a JPEG, PNG or WebP photo."],
    ["nothing", [], null, "Choose a photo smaller than 20 MB."],
  ])("%s", (_name, bytes, type, refusal) => {
    expect(photoType(bytes)).toBe(type);
    expect(photoRefusal(bytes)).toBe(refusal);
  });
  it("refuses a photo one byte over the limit and takes one at it", () => {
    const at = new Uint8Array(20_971_520);
    at[0] = 0xff;
    at[1] = 0xd8;
    expect(photoRefusal(at)).toBeNull();
    const over = new Uint8Array(20_971_521);
    over.set(at.subarray(0, 2));
    expect(photoRefusal(over)).toBe("Choose a photo smaller than 20 MB.");
  });
});
