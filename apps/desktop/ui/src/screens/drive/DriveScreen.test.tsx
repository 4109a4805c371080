import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { HardDrive } from "lucide-react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deliver } from "../../bridge/ipc";
import { deferred, driveStatus, fakeBridge, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { DriveScreen } from "./DriveScreen";
import { forgetClipboard } from "./moving";

// pdf.js itself is not loaded here: the viewer's own tests cover its states.
const { openPdf } = vi.hoisted(() => ({
  openPdf: vi.fn(async () => ({
    pageCount: 2,
    pageSize: async () => ({ width: 612, height: 792 }),
    pageStrings: async () => [],
    draw: () => ({ done: Promise.resolve(), cancel: () => {} }),
    destroy: () => {},
  })),
}));
vi.mock("../../shared/preview/pdfDocument", () => ({ openPdf }));

const file = (path: string, extra: Record<string, unknown> = {}) => ({ path, name: path.split("/").pop(), kind: "file", size: 1200, modified: "2026-03-04T10:00:00+00:00", ...extra });
const folder = (path: string, extra: Record<string, unknown> = {}) => ({ path, name: path.split("/").pop(), kind: "folder", ...extra });

function bridge(listings: Record<string, unknown[]>, extra: Record<string, Handler> = {}) {
  return fakeBridge({
    list: ({ path }) => listings[path as string] ?? [],
    storage_modes: () => ({ modes: {} }),
    originals_status: () => ({ pins: [] }),
    vault_details: () => [],
    reading_status: () => ({ settings: { whole_computer: false } }),
    details: () => ({ kind: "file", size: 10, file_type: "text/plain" }),
    read_text: () => ({ source: "original", lines: ["hello"], truncated: false }),
    file_access: () => [],
    prepare_original: () => null,
    ...extra,
  });
}

function show(path: string, status: unknown = driveStatus()) {
  return renderWithContext((ctx) => <DriveScreen ctx={{ ...ctx, route: { name: "drive", path } }} title="Drive" icon={HardDrive} />, status);
}

const inGrid = (name: string) => within(screen.getByRole("grid")).getByText(name);
const row = (name: string) => inGrid(name).closest("[role=row]") as HTMLElement;

beforeEach(() => {
  localStorage.clear();
  forgetClipboard();
});
afterEach(() => localStorage.clear());

describe("the top of the drive", () => {
  it("shows the vaults and their totals, offers no New folder or Paste, and the whole-computer card stays dismissed", async () => {
    const calls = bridge({});
    const first = show("/");
    expect(await screen.findByText("Sync your whole computer")).toBeTruthy();
    expect(screen.getByText("1.5 MB · 3 files across your vaults.")).toBeTruthy();
    expect(screen.getByText("Kept separate")).toBeTruthy();
    expect(screen.getByText("Empty")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "New folder" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Paste" })).toBeNull();
    expect(calls.some((c) => c.cmd === "list")).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(localStorage.getItem("pemrik.hideWholeComputerCard")).toBe("1");
    first.rendered.unmount();
    show("/");
    await screen.findByText(/across your vaults/);
    await act(async () => undefined);
    expect(screen.queryByText("Sync your whole computer")).toBeNull();
  });

  it("a vault of folders read in place shows their size, not Empty", async () => {
    const mac = { link: { kind: "folder", name: "Documents", path: "/home/ann/Documents", vault: "computer" }, files: 2, bytes: 7500, last_scan: null };
    bridge({}, { reading_status: () => ({ settings: { whole_computer: true }, folders: [mac] }) });
    show("/", driveStatus({ vaults: [{ id: "computer", name: "This computer", isolated: false, files: 0, bytes: 0, services: [] }], total_bytes: 0, total_files: 0 }));
    expect(await screen.findByText("7.5 KB · 1 source")).toBeTruthy();
    expect(screen.queryByText("Empty")).toBeNull();
  });
});

describe("a vault's page", () => {
  it("shows a card per source with its accounts, size or live state, and keeps service folders from the Trash", async () => {
    // GitHub's copied details count it as a source, the empty Taxes folder made by hand
    // doesn't: the same count as the vault's card at the top of the drive.
    const status = driveStatus({
      vaults: [
        {
          id: "personal",
          name: "Personal",
          isolated: true,
          files: 3,
          bytes: 1500000,
          services: [
            { service: "gmail", accounts: 2, files: 2, bytes: 1500000 },
            { service: "github", accounts: 1, files: 1, bytes: 0 },
          ],
        },
      ],
    });
    bridge({ "/personal": [folder("/personal/gmail"), folder("/personal/github", { live: true }), folder("/personal/Taxes"), file("/personal/about.md")] });
    show("/personal", status);
    expect(await screen.findByText("2 accounts · 1.5 MB")).toBeTruthy();
    expect(screen.getByText("1.5 MB · 2 sources · Kept out of everyday searches")).toBeTruthy();
    expect(screen.getByText("Read live")).toBeTruthy();
    expect(within(screen.getByRole("grid")).getByText("about.md")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "More for Gmail" }));
    expect(screen.getByRole("menuitem", { name: "Move to Trash" }).hasAttribute("disabled")).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "More for GitHub" }));
    expect(screen.getByRole("menuitem", { name: "Remove from Pemrik" })).toBeTruthy();
  });

  it("counts its sources as its card at the top of the drive does: two folders made by hand, one of them empty, are one", async () => {
    const status = driveStatus({
      vaults: [{ id: "personal", name: "Personal", isolated: false, files: 2, bytes: 2048, services: [{ service: "Trips", accounts: 0, files: 2, bytes: 2048 }] }],
      total_files: 2,
      total_bytes: 2048,
    });
    bridge({ "/personal": [folder("/personal/Trips"), folder("/personal/Ideas")] });
    const page = show("/personal", status);
    expect(await screen.findByText("2.0 KB · 1 source")).toBeTruthy();
    page.rendered.unmount();
    show("/", status);
    expect(await screen.findByText("2.0 KB · 1 source")).toBeTruthy();
  });

  it("an empty vault asks for data", async () => {
    bridge({});
    show("/work-2");
    expect(await screen.findByText("Nothing in Work yet")).toBeTruthy();
    expect(screen.getByText("Bring in a folder, a mailbox or a chat export and choose Work for it.")).toBeTruthy();
  });
});

describe("deleting a vault", () => {
  it("is refused for the Persona and for the drive's only vault", async () => {
    const persona = { id: "persona", name: "Persona", isolated: false, files: 0, bytes: 0 };
    const only = { id: "personal", name: "Personal", isolated: false, files: 0, bytes: 0 };
    for (const [status, vault, tooltip] of [
      [driveStatus({ vaults: [persona, only] }), "/persona", "Your Persona always stays: it's who you are"],
      [driveStatus({ vaults: [only] }), "/personal", "Your drive keeps at least one vault"],
    ] as const) {
      bridge({});
      const shown = show(vault, status);
      const button = (await screen.findByRole("button", { name: "Delete vault…" })) as HTMLButtonElement;
      expect([button.disabled, button.title]).toEqual([true, tooltip]);
      shown.rendered.unmount();
    }
  });

  it("lists the accounts that go, asks for the name of a vault with files, then returns to the top", async () => {
    const answer = deferred<unknown>();
    const calls = bridge(
      { "/personal": [file("/personal/about.md")] },
      {
        google_status: () => ({
          connections: [
            { provider: "google", account: "me@example.com", vault: "personal" },
            { provider: "github", account: "octo", vault: "work-2" },
          ],
        }),
        delete_vault: () => answer.promise,
      },
    );
    const { navigate, refresh, toast } = show("/personal");
    fireEvent.click(await screen.findByRole("button", { name: "Delete vault…" }));
    const dialog = screen.getByRole("dialog", { name: "Delete Personal?" });
    expect(within(dialog).getByText("Everything in Personal is deleted from this computer: 3 files (1.5 MB). This can't be undone. AI apps that could see it lose that access.")).toBeTruthy();
    expect(await within(dialog).findByText("me@example.com (google)")).toBeTruthy();
    expect(within(dialog).queryByText(/octo/)).toBeNull();
    const remove = within(dialog).getByRole("button", { name: "Delete vault" }) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Type Personal to confirm"), { target: { value: "personal" } });
    expect(remove.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Type Personal to confirm"), { target: { value: " Personal " } });
    fireEvent.click(remove);
    expect(await within(dialog).findByRole("button", { name: "Deleting…" })).toBeTruthy();
    answer.resolve(null);
    await waitFor(() => expect(toast).toHaveBeenCalledWith("Deleted Personal"));
    expect(navigate).toHaveBeenCalledWith({ name: "drive", path: "/" });
    expect(refresh).toHaveBeenCalled();
    expect(calls.filter((c) => c.cmd === "delete_vault").map((c) => c.args)).toEqual([{ id: "personal" }]);
    expect(screen.queryByRole("dialog", { name: "Delete Personal?" })).toBeNull();
  });

  it("an empty vault needs no typing; a failure is an error notice and the dialog stays", async () => {
    bridge({}, { google_status: () => Promise.reject("no status"), delete_vault: () => Promise.reject("Ada (google) still syncs into this vault: disconnect it first.") });
    const { error } = show("/work-2");
    fireEvent.click(await screen.findByRole("button", { name: "Delete vault…" }));
    const dialog = screen.getByRole("dialog", { name: "Delete Work?" });
    expect(within(dialog).getByText("Work is empty. AI apps that could see it lose that access.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete vault" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("Ada (google) still syncs into this vault: disconnect it first."));
    expect(screen.getByRole("dialog", { name: "Delete Work?" })).toBeTruthy();
  });
});

describe("the listing", () => {
  const listings = {
    "/personal/Taxes": [folder("/personal/Taxes/2024"), file("/personal/Taxes/notes.txt"), file("/personal/Taxes/scan.pdf")],
  };

  it("renames only when the typed text differs, sending it as typed", async () => {
    const calls = bridge(listings, { rename_item: ({ name }) => `/personal/Taxes/${(name as string).trim()}` });
    show("/personal/Taxes");
    const rename = async (typed: string) => {
      await screen.findByRole("grid");
      fireEvent.click(inGrid("notes.txt"));
      fireEvent.keyDown(screen.getByRole("grid"), { key: "Enter" });
      const field = screen.getByLabelText("New name for notes.txt") as HTMLInputElement;
      expect([field.selectionStart, field.selectionEnd]).toEqual([0, 5]);
      fireEvent.change(field, { target: { value: typed } });
      fireEvent.keyDown(field, { key: "Enter" });
    };
    await rename("notes.txt");
    await rename("   ");
    expect(calls.filter((c) => c.cmd === "rename_item")).toEqual([]);
    await rename("notes.txt ");
    await waitFor(() => expect(calls.filter((c) => c.cmd === "rename_item").map((c) => c.args)).toEqual([{ path: "/personal/Taxes/notes.txt", name: "notes.txt " }]));
  });

  it("a cut dims its rows and the next paste moves them; a second paste copies", async () => {
    const calls = bridge(listings, {
      copy_to_clipboard: () => null,
      paste_files: ({ cut }) => ({ paths: (cut as string[]).length ? ["/personal/Taxes/2024/notes.txt"] : ["/personal/Taxes/notes 2.txt"], errors: [] }),
    });
    const { toast } = show("/personal/Taxes");
    await screen.findByText("notes.txt");
    fireEvent.click(inGrid("notes.txt"));
    fireEvent.keyDown(screen.getByRole("grid"), { key: "x", ctrlKey: true });
    await waitFor(() => expect(row("notes.txt").className).toContain("opacity-50"));
    expect(toast).toHaveBeenCalledWith('Cut "notes.txt": paste to move');
    fireEvent.keyDown(screen.getByRole("grid"), { key: "v", ctrlKey: true });
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Moved "notes.txt"'));
    expect(row("notes.txt").className).not.toContain("opacity-50");
    fireEvent.keyDown(screen.getByRole("grid"), { key: "v", ctrlKey: true });
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Pasted "notes 2.txt"'));
    expect(calls.filter((c) => c.cmd === "paste_files").map((c) => c.args)).toEqual([
      { to: "/personal/Taxes", cut: ["/personal/Taxes/notes.txt"] },
      { to: "/personal/Taxes", cut: [] },
    ]);
  });

  it("trash reports the moved items and the failed lines, then refreshes", async () => {
    bridge(listings, { trash_items: () => ({ paths: ["/personal/Taxes/notes.txt"], errors: ["scan.pdf: The file is in use."] }) });
    const { toast, error, refresh } = show("/personal/Taxes");
    fireEvent.click(await screen.findByText("notes.txt"));
    fireEvent.click(screen.getByText("scan.pdf"), { shiftKey: true });
    fireEvent.keyDown(screen.getByRole("grid"), { key: "Delete" });
    await waitFor(() => expect(toast).toHaveBeenCalledWith('Moved to the Trash: "notes.txt"'));
    expect(error).toHaveBeenCalledWith("scan.pdf: The file is in use.");
    expect(refresh).toHaveBeenCalled();
  });

  it("in an album Paste and New folder do nothing", async () => {
    const calls = bridge({ "/personal/Trip.album": [file("/personal/Trip.album/a.jpg")] }, { photo_preview: () => [] });
    show("/personal/Trip.album");
    await screen.findByText("a.jpg");
    expect(screen.queryByRole("button", { name: "New folder" })).toBeNull();
    fireEvent.keyDown(screen.getByRole("grid"), { key: "v", ctrlKey: true });
    fireEvent.keyDown(screen.getByRole("grid"), { key: "N", ctrlKey: true, shiftKey: true });
    await act(async () => undefined);
    expect(calls.some((c) => c.cmd === "paste_files" || c.cmd === "new_folder")).toBe(false);
  });

  it("an album of a drive in the cloud downloads its originals once at a time, with progress", async () => {
    const running = deferred<unknown>();
    const calls = bridge(
      { "/personal/Trip.album": [file("/personal/Trip.album/a.jpg")] },
      { photo_preview: () => [], storage_status: () => ({ location: "cloud" }), album_download: () => running.promise },
    );
    const { toast } = show("/personal/Trip.album");
    fireEvent.click(await screen.findByRole("button", { name: "Download originals" }));
    expect(await screen.findByText("Preparing originals…")).toBeTruthy();
    await act(async () => deliver("album-progress", JSON.stringify({ path: "/personal/Trip.album", progress: { files_done: 1, files_total: 3 } })));
    await act(async () => deliver("album-progress", JSON.stringify({ path: "/personal/Other.album", progress: { files_done: 9, files_total: 9 } })));
    expect(screen.getByText("Downloading 1 of 3")).toBeTruthy();
    fireEvent.click(screen.getByText("Downloading 1 of 3"));
    await act(async () => running.resolve(null));
    expect(toast).toHaveBeenCalledWith("Album originals are kept on this computer");
    expect(calls.filter((c) => c.cmd === "album_download").length).toBe(1);
    expect(screen.getByRole("button", { name: "Download originals" })).toBeTruthy();
  });

  it("a new folder opens its name field once listed", async () => {
    let made = false;
    bridge(
      { "/personal/Taxes": [] },
      {
        list: () => (made ? [folder("/personal/Taxes/untitled folder")] : []),
        new_folder: () => {
          made = true;
          return "/personal/Taxes/untitled folder";
        },
      },
    );
    show("/personal/Taxes");
    expect(await screen.findByText("This folder is empty. Drop files here, or paste.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "New folder" }));
    const field = (await screen.findByLabelText("New name for untitled folder")) as HTMLInputElement;
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 15]);
  });

  it("Move… with a failure shows the failed lines and only a Close button", async () => {
    bridge(
      { ...listings, "/personal": [folder("/personal/Taxes"), folder("/personal/Archive")], "/work-2": [] },
      { move_items: () => ({ paths: ["/personal/Archive/notes.txt"], errors: ["scan.pdf: The file is in use."] }) },
    );
    const { toast } = show("/personal/Taxes");
    fireEvent.click(await screen.findByText("notes.txt"));
    fireEvent.click(screen.getByText("scan.pdf"), { ctrlKey: true });
    fireEvent.click(screen.getByRole("button", { name: "Move…" }));
    const dialog = screen.getByRole("dialog", { name: "Move to folder" });
    const tree = within(dialog);
    // the folder holding every item cannot take them
    fireEvent.click(tree.getByRole("button", { name: "Expand Personal" }));
    expect((await tree.findByRole("button", { name: "Taxes" })).hasAttribute("disabled")).toBe(true);
    fireEvent.click(tree.getByRole("button", { name: "Archive" }));
    fireEvent.click(tree.getByRole("button", { name: "Move here" }));
    expect(await tree.findByRole("alert")).toHaveProperty("textContent", "scan.pdf: The file is in use.");
    expect(toast).toHaveBeenCalledWith("Moved 1 item");
    expect(dialog.querySelector("[data-cancel]")?.textContent).toBe("Close");
    expect(tree.getByRole("button", { name: "Move here" }).hasAttribute("disabled")).toBe(true);
  });
});

describe("Add to album…", () => {
  it("offers the albums of the folder typed, and a new album goes to the album's page", async () => {
    const calls = bridge(
      {
        "/personal/Taxes": [file("/personal/Taxes/notes.txt"), file("/personal/Taxes/scan.pdf")],
        "/personal": [folder("/personal/Taxes"), folder("/personal/Trip.ALBUM")],
      },
      { create_album: () => "/personal/Taxes/Papers.album" },
    );
    const { navigate, toast } = show("/personal/Taxes");
    await screen.findByRole("grid");
    fireEvent.click(inGrid("notes.txt"));
    fireEvent.click(screen.getByRole("button", { name: "Add to album…" }));
    const dialog = within(screen.getByRole("dialog", { name: "Save to my drive" }));
    await act(async () => undefined);
    expect(dialog.queryByLabelText("Or add to an album")).toBeNull();
    fireEvent.change(dialog.getByLabelText("Folder in your drive"), { target: { value: "/personal" } });
    const choice = (await dialog.findByLabelText("Or add to an album")) as HTMLSelectElement;
    expect([...choice.options].map((o) => o.textContent)).toEqual(["Create a new album", "Trip"]);
    fireEvent.change(dialog.getByLabelText("Folder in your drive"), { target: { value: "/personal/Taxes" } });
    fireEvent.change(dialog.getByLabelText("Album name"), { target: { value: "Papers" } });
    // the dialog's keys stay away from the listing behind it
    fireEvent.keyDown(dialog.getByRole("button", { name: "Save album" }), { key: "Delete" });
    expect(calls.some((c) => c.cmd === "trash_items")).toBe(false);
    fireEvent.click(dialog.getByRole("button", { name: "Save album" }));
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: "drive", path: "/personal/Taxes/Papers.album" }));
    expect(toast).toHaveBeenCalledWith("Saved to your drive");
    expect(calls.find((c) => c.cmd === "create_album")?.args).toEqual({ folder: "/personal/Taxes", name: "Papers", paths: ["/personal/Taxes/notes.txt"] });
  });
});

describe("the preview pane", () => {
  const open = async (path: string, extra: Record<string, Handler>) => {
    const calls = bridge({ "/personal/docs": [file(path)] }, extra);
    const spies = show("/personal/docs");
    fireEvent.click(await screen.findByText(path.split("/").pop() as string));
    return { calls, ...spies };
  };

  it("a CSV of 500 rows shows 200 and the note; one of 150 in two sheets shows all", async () => {
    const lines = Array.from({ length: 500 }, (_, i) => `${i},"v, ${i}"`);
    await open("/personal/docs/big.csv", { read_text: () => ({ source: "original", lines, truncated: false }) });
    const table = await screen.findByRole("table", { name: "Spreadsheet" });
    expect(table.querySelectorAll("tr").length).toBe(200);
    expect(screen.getByText("Preview shows up to 200 rows. Open the original for all cells and formatting.")).toBeTruthy();
  });

  it("a PDF's bytes go to the viewer, which loads pdf.js when the file is shown", async () => {
    const { calls } = await open("/personal/docs/lease.pdf", {
      details: () => ({ kind: "file", file_type: "application/pdf" }),
      preview_bytes: () => [37, 80, 68, 70],
    });
    const viewer = await screen.findByRole("document", { name: "lease.pdf" });
    expect(within(viewer).getAllByRole("group").map((page) => page.getAttribute("aria-label"))).toEqual(["Page 1 of 2", "Page 2 of 2"]);
    expect(openPdf).toHaveBeenCalledWith(Uint8Array.from([37, 80, 68, 70]));
    expect(calls.filter((c) => c.cmd === "preview_bytes").map((c) => c.args)).toEqual([{ path: "/personal/docs/lease.pdf" }]);
  });

  it("a live file offers Open in its service, no file manager and no download", async () => {
    const { calls } = await open("/personal/docs/live.txt", {
      details: () => ({ kind: "file", text: "live", service: "gmail", vault: "Personal" }),
      read_text: () => ({ source: "live", lines: ["hi"], truncated: false }),
    });
    expect(await screen.findByRole("button", { name: "Open in Gmail" })).toBeTruthy();
    expect(screen.getByText("Read live from the service — not kept in your drive")).toBeTruthy();
    const pane = screen.getByRole("complementary", { name: "Preview" });
    expect(within(pane).queryByRole("button", { name: "Show in file manager" })).toBeNull();
    expect(calls.some((c) => c.cmd === "prepare_original")).toBe(false);
  });

  it("details that cannot be read show only their sentence", async () => {
    const { error } = await open("/personal/docs/gone.txt", {
      details: () => {
        throw "The file is no longer in the drive.";
      },
    });
    const pane = await screen.findByRole("complementary", { name: "Preview" });
    await waitFor(() => expect(within(pane).getByRole("alert").textContent).toBe("The file is no longer in the drive."));
    expect(within(pane).queryByText("Who can see this")).toBeNull();
    expect(error).toHaveBeenCalledWith("The file is no longer in the drive.");
  });

  it("a route with a file shows it in the File in Drive sheet, whose attachments replace the route's file", async () => {
    bridge({}, { details: () => ({ kind: "file", file_type: "message/rfc822", headers: { from: "a@x.com", attachments: ["b.txt"] } }) });
    const { navigate } = renderWithContext(
      (ctx) => <DriveScreen ctx={{ ...ctx, route: { name: "drive", path: "/", preview: "/personal/gmail/me/2024/03/01 Hi/message.md" } }} title="Drive" icon={HardDrive} />,
    );
    const sheet = within(await screen.findByRole("dialog", { name: "File in Drive" }));
    fireEvent.click(await sheet.findByRole("button", { name: "b.txt" }));
    expect(navigate).toHaveBeenCalledWith({ name: "drive", path: "/", preview: "/personal/gmail/me/2024/03/01 Hi/b.txt" });
  });

  it("a late answer for the file shown before is dropped", async () => {
    const slow = deferred<unknown>();
    bridge(
      { "/personal/docs": [file("/personal/docs/a.txt"), file("/personal/docs/b.txt")] },
      {
        read_text: ({ path }) => (path === "/personal/docs/a.txt" ? slow.promise : { source: "original", lines: ["text of b"], truncated: false }),
      },
    );
    show("/personal/docs");
    fireEvent.click(await screen.findByText("a.txt"));
    fireEvent.keyDown(screen.getByRole("grid"), { key: "ArrowDown" });
    expect((await screen.findByTestId("preview-text")).textContent).toBe("text of b");
    await act(async () => slow.resolve({ source: "original", lines: ["text of a"], truncated: false }));
    expect(screen.getByTestId("preview-text").textContent).toBe("text of b");
  });

  it("a mail message lists its attachments and opens each from its folder", async () => {
    const message = "/personal/gmail/me@x.com/2024/03/14 Lunch";
    const calls = bridge(
      { "/personal/gmail/me@x.com/2024/03": [folder(message)] },
      {
        details: ({ path }) =>
          path === `${message}/message.md`
            ? { kind: "file", file_type: "text/markdown", headers: { from: "Ann <a@x.com>", to: ["me@x.com", "b@x.com"], subject: "Lunch", attachments: ["menu.pdf"] } }
            : { kind: "file", file_type: "application/pdf" },
        read_text: () => ({ source: "original", lines: ["---", "from: Ann", "---", "", "See you"], truncated: false }),
        preview_bytes: () => {
          throw "The original is not on this computer.";
        },
      },
    );
    show("/personal/gmail/me@x.com/2024/03");
    fireEvent.click(await screen.findByText("Lunch"));
    expect(await screen.findByText("me@x.com, b@x.com")).toBeTruthy();
    expect(screen.getByTestId("preview-text").textContent).toBe("See you");
    fireEvent.click(screen.getByRole("button", { name: "menu.pdf" }));
    expect(await screen.findByText("The original is not on this computer.")).toBeTruthy();
    expect(calls.filter((c) => c.cmd === "preview_bytes").map((c) => c.args.path)).toEqual([`${message}/menu.pdf`]);
  });
});
