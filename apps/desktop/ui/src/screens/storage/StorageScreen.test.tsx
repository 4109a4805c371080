// The Storage screen against a stand-in bridge: sizes on an empty drive, archiving old mail
// years, and deleting a service's stored folders.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Database } from "lucide-react";
import { afterEach, expect, it, vi } from "vitest";
import { driveStatus, fakeBridge, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { StorageScreen } from "./StorageScreen";

const folder = (path: string, live = false) => ({ path, name: path.split("/").pop(), kind: "folder", live });
const withMail = driveStatus({
  vaults: [{ id: "personal", name: "Personal", isolated: false, files: 12, bytes: 4000, services: [{ service: "gmail", accounts: 2, files: 12, bytes: 4000 }] }],
  total_bytes: 4000,
  total_files: 12,
});

function show(handlers: Record<string, Handler>, status: unknown = withMail) {
  const calls = fakeBridge({ storage_modes: () => ({ active: 3000, archive: 1000, excluded: 0, modes: {} }), reading_status: () => null, ...handlers });
  const spies = renderWithContext((ctx) => <StorageScreen ctx={ctx} title="Storage" icon={Database} />, status);
  return { calls, ...spies };
}

afterEach(() => vi.useRealTimers());

it("an empty drive shows 0 B, 0 files and nothing in each vault", async () => {
  show({}, driveStatus({ vaults: [{ id: "personal", name: "Personal", isolated: false, files: 0, bytes: 0 }], total_bytes: 0, total_files: 0 }));
  expect(screen.getAllByText("0 B")[0].className).toContain("text-[32px]");
  expect(screen.getByText("0 files · in ~/Pemrik on this computer")).toBeTruthy();
  expect(screen.getByText("Nothing here yet.")).toBeTruthy();
  expect(await screen.findByRole("img", { name: "Active: 3.0 KB, Archive: 1.0 KB, Excluded: 0 B" })).toBeTruthy();
});

it("files added by hand into a vault show as its own files, and folders read in place in its size", async () => {
  const mac = { link: { kind: "folder", name: "Documents", path: "/home/ann/Documents", vault: "computer" }, files: 2, bytes: 7000, last_scan: null };
  show(
    { reading_status: () => ({ settings: { whole_computer: true }, progress: { running: false }, folders: [mac], photos_searchable: false }) },
    driveStatus({
      vaults: [
        { id: "work", name: "Work", isolated: false, files: 2, bytes: 1500, services: [] },
        { id: "computer", name: "This computer", isolated: false, files: 1, bytes: 500, services: [] },
      ],
      total_bytes: 2000,
      total_files: 3,
    }),
  );
  const work = screen.getByRole("region", { name: "Work" });
  expect(within(work).getByText("Files in Work")).toBeTruthy();
  expect(within(work).getByText("2 files")).toBeTruthy();
  expect(within(work).queryByText("Nothing here yet.")).toBeNull();
  const computer = screen.getByRole("region", { name: "This computer" });
  expect(await within(computer).findByText("7.5 KB · 7.0 KB read in place")).toBeTruthy();
});

it("archives only the mail years more than two years back, across accounts", async () => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2026-06-01T12:00:00Z"));
  const { calls, toast } = show({
    list: ({ path }) =>
      path === "/personal/gmail"
        ? [folder("/personal/gmail/ann"), folder("/personal/gmail/bob")]
        : ["2022", "2023", "2024", "2025", "2026"].map((y) => folder(`${path}/${y}`)).slice(path === "/personal/gmail/bob" ? 1 : 0),
    set_mode: ({ paths }) => ({ paths, errors: [] }),
  });
  fireEvent.click(screen.getByRole("button", { name: "Gmail storage options" }));
  fireEvent.click(screen.getByRole("menuitem", { name: "Archive mail older than 2 years" }));
  await waitFor(() => expect(toast).toHaveBeenCalledWith("Archived 3 items"));
  expect(calls.find((c) => c.cmd === "set_mode")?.args).toEqual({
    paths: ["/personal/gmail/ann/2022", "/personal/gmail/ann/2023", "/personal/gmail/bob/2023"],
    mode: "archive",
  });
});

it("a service read only live has nothing to delete", async () => {
  show({ list: () => [folder("/personal/gmail/ann", true)] });
  fireEvent.click(screen.getByRole("button", { name: "Gmail storage options" }));
  fireEvent.click(screen.getByRole("menuitem", { name: "Delete data…" }));
  const dialog = await screen.findByRole("dialog", { name: "Delete Gmail data?" });
  expect(within(dialog).getByText("No stored account folders to delete. Live accounts stay connected.")).toBeTruthy();
  expect((within(dialog).getByRole("button", { name: "Move to Trash" }) as HTMLButtonElement).disabled).toBe(true);
});

it("a trash that fails for one folder keeps only that one in the dialog", async () => {
  const { toast, error } = show({
    list: () => [folder("/personal/gmail/ann"), folder("/personal/gmail/bob")],
    trash_items: () => ({ paths: ["/personal/gmail/ann"], errors: ["/personal/gmail/bob: permission denied"] }),
  });
  fireEvent.click(screen.getByRole("button", { name: "Gmail storage options" }));
  fireEvent.click(screen.getByRole("menuitem", { name: "Delete data…" }));
  const dialog = await screen.findByRole("dialog", { name: "Delete Gmail data?" });
  fireEvent.click(within(dialog).getByRole("button", { name: "Move to Trash" }));
  await waitFor(() => expect(toast).toHaveBeenCalledWith('Moved to the Trash: "ann"'));
  expect(error).toHaveBeenCalledWith("/personal/gmail/bob: permission denied");
  expect(within(screen.getByRole("dialog")).getByText("/personal/gmail/bob")).toBeTruthy();
});
