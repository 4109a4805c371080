// The attached photo's person search against a stand-in bridge: consent, one face or a
// choice of faces, the search stored in a chat, and the search shown without storing.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deliver } from "../../bridge/ipc";
import { fakeBridge, type Handler } from "../../testing/fakeBridge";
import { modelWait, PhotoPanel, type DetectedFace } from "./PhotoPanel";

const photo = { name: "me.jpg", image: "/9j/", mime: "image/jpeg" };
const face = (n: number): DetectedFace => ({ id: `q${n}`, face: n, bbox: [10 * n, 0, 20, 20], quality: 0.9 });

function panel(handlers: Record<string, Handler>, extra: { archive?: boolean } = {}) {
  const calls = fakeBridge({ storage_status: () => ({ location: "local" }), photo_preview: () => [0xff, 0xd8], ...handlers });
  const spies = { remove: vi.fn(), opened: vi.fn(), error: vi.fn() };
  const draw = (archive: boolean) => (
    <PhotoPanel photo={photo} busy={false} vaults={["personal"]} scope={["personal"]} archive={archive} chatId="c1" parentId="r0"
      openPath={vi.fn()} {...spies} />
  );
  const { rerender } = render(draw(extra.archive ?? false));
  return { calls, ...spies, switchArchive: (archive: boolean) => rerender(draw(archive)) };
}
const find = () => fireEvent.click(screen.getByRole("button", { name: "Find this person" }));

describe("finding the person in an attached photo", () => {
  it("with one face stores the search in the open chat and removes the photo", async () => {
    const { calls, opened, remove } = panel({
      face_status: () => ({ on: true, model_ready: true }),
      detect_faces: () => [face(0)],
      chat_find_person: () => ({ chatId: "c1" }),
    });
    find();
    await waitFor(() => expect(opened).toHaveBeenCalledWith("c1"));
    expect(remove).toHaveBeenCalled();
    expect(calls.find((c) => c.cmd === "chat_find_person")!.args).toEqual({
      chatId: "c1", parentId: "r0", image: "/9j/", face: 0, vaults: ["personal"], includeArchive: false,
    });
  });

  it("with three faces asks which person and searches the one clicked", async () => {
    const { calls, opened } = panel({
      face_status: () => ({ on: true, model_ready: true }),
      detect_faces: () => [face(1), face(2), face(3)],
      chat_find_person: () => ({ chatId: "c1" }),
    });
    find();
    expect(await screen.findByText("Which person?")).toBeTruthy();
    expect(screen.getByText("Person 3")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Find person 2" }));
    await waitFor(() => expect(opened).toHaveBeenCalled());
    expect(calls.find((c) => c.cmd === "chat_find_person")!.args.face).toBe(2);
    expect(calls.filter((c) => c.cmd === "detect_faces")).toHaveLength(1);
  });

  it("asks before turning face search on, and Not now removes the photo", async () => {
    let on = false;
    const { calls, remove } = panel({
      face_status: () => ({ on, model_ready: true }),
      set_face_search: (args) => void (on = args.on as boolean),
      detect_faces: () => [],
    });
    find();
    expect(await screen.findByText(/^Turn on face search\?/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Turn on and find" }));
    expect(await screen.findByText("No faces found. Try a clearer photo with the person's face visible.")).toBeTruthy();
    expect(calls.map((c) => c.cmd).slice(0, 4)).toEqual(["face_status", "set_face_search", "face_status", "detect_faces"]);
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();

    on = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    fireEvent.click(await screen.findByRole("button", { name: "Not now" }));
    expect(remove).toHaveBeenCalled();
  });

  it("when the search cannot be stored shows the matches of the searched vaults here", async () => {
    const { calls, switchArchive } = panel(
      {
        face_status: () => ({ on: true, model_ready: true }),
        detect_faces: () => [face(0)],
        chat_find_person: () => {
          throw new Error("That message is gone.");
        },
        find_person: () => ({
          faces: [],
          matches: [
            { path: "/personal/a.jpg", face_id: "q0", score: 0.9, classification: "match" },
            { path: "/personal/old.jpg", face_id: "x", score: 0.8, classification: "match" },
            { path: "/work/b.jpg", face_id: "y", score: 0.8, classification: "match" },
          ],
        }),
        modes_of: () => ({ "/personal/a.jpg": "active", "/personal/old.jpg": "archive", "/work/b.jpg": "active" }),
      },
      { archive: true },
    );
    find();
    const results = await screen.findByRole("region", { name: "People search results" });
    expect(within(results).getByRole("heading").textContent).toBe("2 photos");
    expect(screen.getByText(/^Photo attachment searches currently check active photos only\./)).toBeTruthy();
    // the searched face is in the drive, so naming can start without ticking a photo
    expect((within(results).getByRole("button", { name: "Name this person…" }) as HTMLButtonElement).disabled).toBe(false);
    expect(calls.find((c) => c.cmd === "find_person")!.args).toEqual({ image: "/9j/", face: 0 });
    expect(screen.getByRole("button", { name: "Search again" })).toBeTruthy();

    // other search settings make the results stale
    switchArchive(false);
    expect(screen.queryByRole("region", { name: "People search results" })).toBeNull();
    expect(screen.getByRole("button", { name: "Find this person" })).toBeTruthy();
  });

  describe("while the face models download", () => {
    const wait = { ...modelWait };
    afterEach(() => Object.assign(modelWait, wait));

    it("shows the face progress, turns face search on once, and goes on when the models are ready", async () => {
      modelWait.every = 5;
      let checks = 0;
      const { calls, opened } = panel({
        face_status: () => ({ on: true, model_ready: ++checks > 3 }),
        set_face_search: () => null,
        detect_faces: () => [face(0)],
        chat_find_person: () => ({ chatId: "c1" }),
      });
      find();
      expect(await screen.findByText("Downloading face models…")).toBeTruthy();
      deliver("faces-progress", JSON.stringify({ phase: "index", completed: 1200, total: 5000 }));
      expect(await screen.findByText("Indexing photos · 1,200 of 5,000")).toBeTruthy();
      await waitFor(() => expect(opened).toHaveBeenCalledWith("c1"));
      expect(calls.filter((c) => c.cmd === "set_face_search")).toHaveLength(1);
    });

    it.each<[string, { limit?: number; event?: object }, string]>([
      ["a progress error", { event: { phase: "error", error: "The models could not be downloaded." } }, "The models could not be downloaded."],
      ["the time limit", { limit: 20 }, "Face models are still downloading. Check Settings → People, then try again."],
    ])("%s ends the run with its sentence", async (_name, { limit, event }, sentence) => {
      modelWait.every = 5;
      if (limit) modelWait.limit = limit;
      panel({ face_status: () => ({ on: true, model_ready: false }), set_face_search: () => null });
      find();
      await screen.findByText("Downloading face models…");
      if (event) deliver("faces-progress", JSON.stringify(event));
      expect(await screen.findByText(sentence)).toBeTruthy();
    });
  });
});
