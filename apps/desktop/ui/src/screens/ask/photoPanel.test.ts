import { describe, expect, it } from "vitest";
import { fakeBridge } from "../../testing/fakeBridge";
import { photoFromFiles, photoFromPath } from "./attachPhoto";
import { drivePathOf, keptMatches } from "./photoPanel";
import type { PersonMatch } from "./steps";

describe("a file inside the drive folder", () => {
  it.each<[string, string, string | null]>([
    ["/home/me/Pemrik/personal/a.jpg", "/home/me/Pemrik", "/personal/a.jpg"],
    ["/home/me/Pemrik/personal/a.jpg", "/home/me/Pemrik/", "/personal/a.jpg"],
    ["/home/me/Pemrik Old/a.jpg", "/home/me/Pemrik", null],
    ["/home/me/PemrikX/a.jpg", "/home/me/Pemrik", null],
    ["/home/me/Pemrik", "/home/me/Pemrik", null],
    ["C:\\Users\\me\\Pemrik\\personal\\a.jpg", "C:\\Users\\me\\Pemrik", "/personal/a.jpg"],
  ])("%s in %s is %s", (file, root, path) => expect(drivePathOf(file, root)).toBe(path));
});

describe("a search without a chat", () => {
  const m = (path: string): PersonMatch => ({ path, face_id: path, score: 0.5, classification: "match" });
  const found = [m("/personal/a.jpg"), m("/personal/old.jpg"), m("/work/b.jpg"), m("/personal/gone.jpg")];
  const modes = { "/personal/a.jpg": "active", "/personal/old.jpg": "archive", "/work/b.jpg": "active" };
  it.each<[boolean, string[]]>([
    [false, ["/personal/a.jpg"]],
    [true, ["/personal/a.jpg", "/personal/old.jpg"]],
  ])("with archive %s keeps the searched vaults' photos of the right modes", (archive, kept) => {
    expect(keptMatches(found, modes, ["personal"], archive).map((p) => p.path)).toEqual(kept);
  });
});

describe("attaching a photo", () => {
  const file = (bytes: number[], name = "a.png") => new File([new Uint8Array(bytes)], name);
  it("takes one pasted file and refuses two or one that is not a photo", async () => {
    await expect(photoFromFiles([file([0x89, 0x50, 0x4e, 0x47])])).resolves.toMatchObject({ name: "a.png", mime: "image/png" });
    await expect(photoFromFiles([file([0xff, 0xd8]), file([0xff, 0xd8])])).rejects.toBe("Attach one photo at a time.");
    await expect(photoFromFiles([file([1, 2, 3], "a.heic")])).rejects.toBe("Choose a JPEG, PNG or WebP photo.");
  });

  it("reads a file inside the drive as a drive file, and any other through the picked-image reader", async () => {
    const calls = fakeBridge({
      preview_bytes: () => [0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70, 0x68, 0x65, 0x69, 0x63],
      read_picked_image: () => ({ bytes: [0xff, 0xd8, 0xff], mime: "image/jpeg" }),
    });
    await expect(photoFromPath("/home/me/Pemrik/personal/IMG_1.heic", "/home/me/Pemrik")).rejects.toBe("Choose a JPEG, PNG or WebP photo.");
    expect(calls[0]).toEqual({ cmd: "preview_bytes", args: { path: "/personal/IMG_1.heic" } });
    await expect(photoFromPath("/home/me/Pictures/me.jpg", "/home/me/Pemrik")).resolves.toEqual({ name: "me.jpg", image: "/9j/", mime: "image/jpeg" });
    expect(calls[1]).toEqual({ cmd: "read_picked_image", args: { path: "/home/me/Pictures/me.jpg" } });
  });
});
