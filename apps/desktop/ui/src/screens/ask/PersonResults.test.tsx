// The person search results against a stand-in bridge: confirming a borderline photo,
// naming the person from the chosen faces, saving the shown photos as an album, and the
// originals of a drive in the cloud.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { fakeBridge, type Handler } from "../../testing/fakeBridge";
import { PersonResults } from "./PersonResults";
import type { PersonMatch } from "./steps";

const m = (name: string, classification: PersonMatch["classification"]): PersonMatch => ({
  path: `/personal/photos/${name}`,
  face_id: `f-${name}`,
  score: 0.4,
  classification,
});

function show(matches: PersonMatch[], handlers: Record<string, Handler> = {}) {
  const calls = fakeBridge({
    storage_status: () => ({ location: "local" }),
    photo_preview: () => [0xff, 0xd8, 0xff],
    list: () => [],
    ...handlers,
  });
  const error = vi.fn();
  render(<PersonResults matches={matches} vaults={["personal", "work"]} scope={["work", "personal"]} openPath={vi.fn()} error={error} />);
  return { calls, error };
}

describe("person search results", () => {
  it("a confirmed borderline photo is shown, named with, and saved in the album", async () => {
    const { calls } = show([m("a.jpg", "match"), m("b.jpg", "borderline"), m("c.jpg", "borderline")], {
      name_person: () => null,
      create_album: () => "/personal/people/Maria.album",
    });
    const view = screen.getByRole("region", { name: "People search results" });
    expect(within(view).getByRole("heading").textContent).toBe("1 photo");
    const name = within(view).getByRole("button", { name: "Name this person…" }) as HTMLButtonElement;
    expect(name.disabled).toBe(true);
    expect(name.title).toBe("Confirm a face in your drive to use for naming.");

    fireEvent.click(within(view).getByRole("button", { name: "2 possible matches to check" }));
    fireEvent.click(within(view).getByRole("button", { name: "Confirm b.jpg" }));
    fireEvent.click(within(view).getByRole("button", { name: "Reject c.jpg" }));
    expect(within(view).getByRole("heading").textContent).toBe("2 photos");
    fireEvent.click(within(view).getAllByRole("checkbox", { name: "Use face for naming" })[0]);

    fireEvent.click(name);
    const dialog = within(await screen.findByRole("dialog", { name: "Name this person" }));
    const field = dialog.getByRole("textbox", { name: "Name" }) as HTMLInputElement;
    expect(field.maxLength).toBe(80);
    expect((dialog.getByRole("button", { name: "Save name" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  Maria " } });
    fireEvent.click(dialog.getByRole("button", { name: "Save name" }));
    expect(await screen.findByText("Saved as Maria. Ask for “photos of Maria” next time.")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
    const named = calls.find((c) => c.cmd === "name_person")!.args;
    expect(named.name).toBe("Maria");
    expect([...(named.faceIds as string[])].sort()).toEqual(["f-a.jpg", "f-b.jpg"]);

    fireEvent.click(within(view).getByRole("button", { name: "Save to my drive" }));
    const album = within(await screen.findByRole("dialog", { name: "Save to my drive" }));
    expect((album.getByLabelText("Album name") as HTMLInputElement).value).toBe("Maria");
    expect((album.getByLabelText("Folder in your drive") as HTMLInputElement).value).toBe("/personal/people");
    fireEvent.click(album.getByRole("button", { name: "Save album" }));
    await waitFor(() => expect(calls.some((c) => c.cmd === "create_album")).toBe(true));
    expect(calls.find((c) => c.cmd === "create_album")!.args).toEqual({
      folder: "/personal/people",
      name: "Maria",
      paths: ["/personal/photos/a.jpg", "/personal/photos/b.jpg"],
    });
    expect(within(view).queryByRole("button", { name: "Download originals" })).toBeNull();
  });

  it("a failed naming shows its sentence and keeps the dialog", async () => {
    const { error } = show([m("a.jpg", "match")], {
      name_person: () => {
        throw new Error("Face search is off.");
      },
    });
    fireEvent.click(screen.getByRole("checkbox", { name: "Use face for naming" }));
    fireEvent.click(screen.getByRole("button", { name: "Name this person…" }));
    fireEvent.change(await screen.findByRole("textbox", { name: "Name" }), { target: { value: "Maria" } });
    fireEvent.click(screen.getByRole("button", { name: "Save name" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Face search is off."));
    expect(screen.getByRole("dialog", { name: "Name this person" })).toBeTruthy();
  });

  it("with the drive in the cloud downloads each shown original in turn and counts failures", async () => {
    const { calls } = show([m("a.jpg", "match"), m("b.jpg", "match"), m("c.jpg", "borderline")], {
      storage_status: () => ({ location: "cloud" }),
      prepare_original: (args) => {
        if (args.path === "/personal/photos/b.jpg") throw new Error("The cloud could not be reached.");
        return null;
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Download originals" }));
    expect(await screen.findByText("1 originals downloaded to this computer. 1 could not be downloaded. Try again.")).toBeTruthy();
    expect(calls.filter((c) => c.cmd === "prepare_original").map((c) => c.args.path)).toEqual(["/personal/photos/a.jpg", "/personal/photos/b.jpg"]);
  });

  it("shows 24 photos at first and 24 more per click, with a tile for a photo that has no preview", async () => {
    const many = Array.from({ length: 30 }, (_, i) => m(`${i}.jpg`, "match"));
    show(many, { photo_preview: (args) => (args.path === "/personal/photos/0.jpg" ? [] : [0xff, 0xd8]), preview_bytes: () => [1, 2, 3] });
    expect(screen.getAllByRole("button", { name: /^Preview / })).toHaveLength(24);
    expect(await screen.findByText("Preview unavailable")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show more photos" }));
    expect(screen.getAllByRole("button", { name: /^Preview / })).toHaveLength(30);
    expect(screen.queryByRole("button", { name: "Show more photos" })).toBeNull();
  });

  it("with nothing found says photos may still be indexing", () => {
    show([m("b.jpg", "borderline")]);
    expect(screen.getByText("No matching photos yet. Photos may still be indexing; try again when indexing finishes.")).toBeTruthy();
    expect(screen.getByRole("heading").textContent).toBe("0 photos");
  });
});
