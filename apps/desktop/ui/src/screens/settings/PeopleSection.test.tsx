// The People section against a stand-in drive whose face search keeps a switch, a count of
// indexed photos and named people: the switch, the catch-up's progress, rename, forget and
// deleting all face data, with their failures.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { FaceStatus, Person } from "../../bridge/commands";
import { deliver } from "../../bridge/ipc";
import { deferred, fakeBridge, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { PeopleSection } from "./PeopleSection";

interface Faces {
  status: FaceStatus;
  people: Person[];
}

const person = (name: string): Person => ({ name, face_ids: [`${name.length}aa:0`] });

// Face search as the program does it: off only switches off, deleting empties everything.
function drive(start: Partial<FaceStatus> = {}, names: string[] = []): { faces: Faces; handlers: Record<string, Handler> } {
  const faces: Faces = { status: { on: true, indexed_count: 40, model_ready: true, ...start }, people: names.map(person) };
  const handlers: Record<string, Handler> = {
    face_status: () => faces.status,
    list_people: () => faces.people,
    set_face_search: ({ on }) => {
      faces.status = { ...faces.status, on: Boolean(on) };
    },
    rename_person: ({ old, new: next }) => {
      if (faces.people.some((p) => p.name === next)) throw "invalid settings: that name is already used";
      faces.people = faces.people.map((p) => (p.name === old ? { ...p, name: String(next) } : p));
    },
    forget_person: ({ name }) => {
      faces.people = faces.people.filter((p) => p.name !== name);
    },
    delete_face_data: () => {
      faces.status = { ...faces.status, on: false, indexed_count: 0 };
      faces.people = [];
    },
  };
  return { faces, handlers };
}

function open(handlers: Record<string, Handler>) {
  const calls = fakeBridge(handlers);
  const context = renderWithContext((ctx) => (
    <>
      <PeopleSection ctx={ctx} />
      <button type="button" onClick={ctx.refresh}>
        elsewhere
      </button>
    </>
  ));
  const changes = () => calls.filter((call) => call.cmd !== "face_status" && call.cmd !== "list_people");
  return { calls, changes, ...context };
}

const toggle = () => screen.getByRole("switch", { name: "Find people in photos" }) as HTMLButtonElement;
const pageSays = (text: string) => waitFor(() => expect(document.body.textContent).toContain(text));
const named = () => [...document.querySelectorAll("ul[aria-label='Named people'] li > span")].map((n) => n.textContent);
const progress = (payload: unknown) => deliver("faces-progress", JSON.stringify(payload));
const dialog = () => screen.getByRole("dialog");
const button = (name: string, inside: HTMLElement = document.body) => within(inside).getByRole("button", { name }) as HTMLButtonElement;

describe("people settings", () => {
  it("switching off only stops face search: the named people stay, and on again starts over", async () => {
    const { faces, handlers } = drive({}, ["Ann", "Bo"]);
    const { changes } = open(handlers);
    await pageSays("40 photos indexed");
    expect(named()).toEqual(["Ann", "Bo"]);
    expect(document.body.textContent).toContain("Turning this off stops indexing; stored face data stays until you delete it.");

    fireEvent.click(toggle());
    await waitFor(() => expect(toggle().getAttribute("aria-checked")).toBe("false"));
    expect(named()).toEqual(["Ann", "Bo"]);
    expect(changes()).toEqual([{ cmd: "set_face_search", args: { on: false } }]);

    faces.status.model_ready = false;
    fireEvent.click(toggle());
    await waitFor(() => expect(toggle().getAttribute("aria-checked")).toBe("true"));
    await pageSays("40 photos indexed · Getting face search ready…");
    expect(changes()).toEqual([
      { cmd: "set_face_search", args: { on: false } },
      { cmd: "set_face_search", args: { on: true } },
    ]);
  });

  it("the catch-up's progress shows, its first photo recounts and its end reloads the people", async () => {
    const { faces, handlers } = drive({ indexed_count: 0, model_ready: false }, []);
    const { calls } = open(handlers);
    await pageSays("No names yet. Attach a photo in Ask, find the person, then give them a name.");
    const reads = (cmd: string) => calls.filter((call) => call.cmd === cmd).length;

    progress({ phase: "download", completed: 0, total: 0, bytes: 2048 });
    await pageSays("Downloading face models…");
    expect(screen.queryByRole("progressbar")).toBeNull();

    faces.status = { ...faces.status, model_ready: true, indexed_count: 1 };
    progress({ phase: "index", completed: 1, total: 1200, bytes: 0 });
    await pageSays("1 photos indexed");
    expect(document.body.textContent).toContain("Indexing photos · 1 of 1,200");
    const bar = screen.getByRole("progressbar", { name: "Indexing photos" }) as HTMLProgressElement;
    expect([bar.max, bar.value]).toEqual([1200, 1]);
    expect([reads("face_status"), reads("list_people")]).toEqual([2, 1]);

    // Later photos only move the bar.
    progress({ phase: "index", completed: 2, total: 1200, bytes: 0 });
    await pageSays("Indexing photos · 2 of 1,200");
    expect(bar.value).toBe(2);
    expect(reads("face_status")).toBe(2);

    faces.status.indexed_count = 1200;
    faces.people = [person("Ann")];
    progress({ phase: "done", completed: 1200, total: 1200, bytes: 0 });
    await pageSays("1,200 photos indexed");
    expect(named()).toEqual(["Ann"]);
    expect(document.body.textContent).toContain("Face indexing finished.");
  });

  it.each([
    { payload: { error: "invalid settings: face models are not ready", phase: "error" }, says: "invalid settings: face models are not ready" },
    { payload: { error: "", phase: "error" }, says: "Face search could not finish." },
  ])("a failed catch-up shows $says as an alert, not as progress", async ({ payload, says }) => {
    const { handlers } = drive();
    const { calls } = open(handlers);
    await pageSays("40 photos indexed");
    progress({ phase: "index", completed: 3, total: 9, bytes: 0 });
    await pageSays("Indexing photos · 3 of 9");
    progress(payload);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain(says));
    expect(screen.queryByRole("status")).toBeNull();
    expect(calls.filter((call) => call.cmd === "face_status")).toHaveLength(2);
  });

  it("a stopped catch-up says so and reloads", async () => {
    const { faces, handlers } = drive({}, ["Ann"]);
    open(handlers);
    await pageSays("40 photos indexed");
    faces.status.on = false;
    progress({ phase: "stopped" });
    await pageSays("Face indexing stopped.");
    await waitFor(() => expect(toggle().getAttribute("aria-checked")).toBe("false"));
    expect(named()).toEqual(["Ann"]);
  });

  it("a person named elsewhere shows once the drive changes", async () => {
    const { faces, handlers } = drive({}, []);
    open(handlers);
    await pageSays("No names yet.");
    faces.people = [person("Cleo")];
    fireEvent.click(screen.getByRole("button", { name: "elsewhere" }));
    await waitFor(() => expect(named()).toEqual(["Cleo"]));
  });

  it("renaming saves the trimmed name, and a name in use keeps the dialog open with its sentence", async () => {
    const { handlers } = drive({}, ["Ann", "Bo"]);
    const { changes } = open(handlers);
    await waitFor(() => expect(named()).toEqual(["Ann", "Bo"]));
    fireEvent.click(within(screen.getAllByRole("listitem")[0]).getByRole("button", { name: "Rename" }));

    expect(dialog().getAttribute("aria-label")).toBe("Rename person");
    const field = within(dialog()).getByLabelText("Name") as HTMLInputElement;
    expect([field.value, field.maxLength, document.activeElement === field]).toEqual(["Ann", 80, true]);
    fireEvent.change(field, { target: { value: "   " } });
    expect(button("Save name", dialog()).disabled).toBe(true);

    fireEvent.change(field, { target: { value: " Bo " } });
    fireEvent.click(button("Save name", dialog()));
    await waitFor(() => expect(within(dialog()).getByRole("alert").textContent).toBe("invalid settings: that name is already used"));
    expect(named()).toEqual(["Ann", "Bo"]);

    // Return in the field saves too.
    fireEvent.change(field, { target: { value: " Annie " } });
    fireEvent.submit(field.form!);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(named()).toEqual(["Annie", "Bo"]));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(changes()).toEqual([
      { cmd: "rename_person", args: { old: "Ann", new: "Bo" } },
      { cmd: "rename_person", args: { old: "Ann", new: "Annie" } },
    ]);
  });

  it("forgetting asks first, and the dialog stays while the forgetting runs", async () => {
    const { handlers } = drive({}, ["Ann", "Bo"]);
    const gate = deferred<void>();
    const forget = handlers.forget_person;
    const { changes } = open({ ...handlers, forget_person: async (args) => (await gate.promise, forget(args)) });
    await waitFor(() => expect(named()).toEqual(["Ann", "Bo"]));
    fireEvent.click(within(screen.getAllByRole("listitem")[1]).getByRole("button", { name: "Forget" }));
    expect(dialog().getAttribute("aria-label")).toBe("Forget Bo?");
    expect(dialog().textContent).toContain("This removes the saved name and its reference faces from the people list. Your photos are kept.");

    fireEvent.click(button("Forget", dialog()));
    await waitFor(() => expect(button("Cancel", dialog()).disabled).toBe(true));
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(button("Close", dialog()));
    expect(screen.queryByRole("dialog")).not.toBeNull();
    // The section's own buttons wait too, so nothing else starts meanwhile.
    expect(toggle().disabled).toBe(true);
    expect(button("Delete all face data").disabled).toBe(true);

    gate.resolve();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    await waitFor(() => expect(named()).toEqual(["Ann"]));
    expect(changes()).toEqual([{ cmd: "forget_person", args: { name: "Bo" } }]);
  });

  it("deleting all face data asks first, then empties the people and the count and turns face search off", async () => {
    const { handlers } = drive({}, ["Ann"]);
    const { changes } = open(handlers);
    await waitFor(() => expect(named()).toEqual(["Ann"]));

    fireEvent.click(button("Delete all face data"));
    expect(dialog().getAttribute("aria-label")).toBe("Delete all face data?");
    expect(dialog().textContent).toContain("This turns off face search and deletes all stored face measurements and names. Your original photos are kept.");
    fireEvent.click(button("Cancel", dialog()));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(changes()).toEqual([]);

    fireEvent.click(button("Delete all face data"));
    fireEvent.click(button("Delete all face data", dialog()));
    await pageSays("0 photos indexed");
    await pageSays("No names yet.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    expect(changes()).toEqual([{ cmd: "delete_face_data", args: {} }]);
  });

  it("a second press while a switch change runs is ignored", async () => {
    const { handlers } = drive({ on: false });
    const gate = deferred<void>();
    const set = handlers.set_face_search;
    const { changes } = open({ ...handlers, set_face_search: async (args) => (await gate.promise, set(args)) });
    await pageSays("40 photos indexed");
    fireEvent.click(toggle());
    fireEvent.click(toggle());
    gate.resolve();
    await waitFor(() => expect(toggle().getAttribute("aria-checked")).toBe("true"));
    expect(changes()).toEqual([{ cmd: "set_face_search", args: { on: true } }]);
  });

  it("a status that can't be read shows its sentence and Try again, with the switch off and nothing to change", async () => {
    const { handlers } = drive({}, ["Ann"]);
    let locked = true;
    open({
      ...handlers,
      face_status: (args) => {
        if (locked) throw "your drive was locked or disconnected, so nothing more was saved";
        return handlers.face_status(args);
      },
    });
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("your drive was locked or disconnected, so nothing more was saved"));
    expect(screen.queryByRole("img", { name: "Loading" })).toBeNull();
    expect([toggle().getAttribute("aria-checked"), toggle().disabled]).toEqual(["false", true]);
    expect(screen.queryByRole("button", { name: "Delete all face data" })).toBeNull();

    locked = false;
    fireEvent.click(button("Try again"));
    await waitFor(() => expect(named()).toEqual(["Ann"]));
    expect(screen.queryByRole("alert")).toBeNull();
    expect(toggle().disabled).toBe(false);
  });

  it("a failed switch change shows its sentence and leaves the switch as it was", async () => {
    const { handlers } = drive({ on: false });
    open({
      ...handlers,
      set_face_search: () => {
        throw "invalid settings: no folder for face models";
      },
    });
    await pageSays("40 photos indexed");
    fireEvent.click(toggle());
    await waitFor(() => expect(screen.getByRole("alert").textContent).toContain("invalid settings: no folder for face models"));
    expect(toggle().getAttribute("aria-checked")).toBe("false");
    expect(toggle().disabled).toBe(false);
  });
});
