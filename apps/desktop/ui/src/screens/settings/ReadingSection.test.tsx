// "What Pemrik reads" against a stand-in bridge: the switch, the folder rows and the exclusions.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { expect, it } from "vitest";
import { fakeBridge, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { exclusionsOf, folderLine, ReadingSection, unreadLine } from "./ReadingSection";

const status = (whole_computer: boolean) => ({
  settings: { whole_computer, owns_vault: whole_computer, exclusions: ["node_modules"] },
  progress: { running: false, done: 0, total: 0, photos: 0, photos_total: 0, photos_done: 0, model: null, errors: 0 },
  folders: [],
  photos_searchable: false,
});

function show(handlers: Record<string, Handler>) {
  const calls = fakeBridge(handlers);
  renderWithContext((ctx) => <ReadingSection ctx={ctx} />);
  return calls;
}

it.each([
  [false, true],
  [true, false],
])("the switch from %j keeps its one label and sends enabled and photos %j", async (from, to) => {
  const calls = show({ reading_status: () => status(from), reading_mode: () => null });
  fireEvent.click(await screen.findByRole("switch", { name: "Read my whole computer" }));
  await waitFor(() => expect(calls.find((c) => c.cmd === "reading_mode")?.args).toEqual({ enabled: to, photos: to }));
  expect(screen.getByText("Read my whole computer")).toBeTruthy();
  expect(screen.queryByText("A Pemrik folder")).toBeNull();
});

it("an exclusions text of blank lines saves an empty list", async () => {
  const calls = show({ reading_status: () => status(false), reading_exclusions: () => null });
  fireEvent.click(await screen.findByRole("button", { name: "Show details" }));
  fireEvent.change(screen.getByLabelText("Left out of linked folders"), { target: { value: "\n  \n\n" } });
  fireEvent.click(screen.getByRole("button", { name: "Save exclusions" }));
  await waitFor(() => expect(calls.find((c) => c.cmd === "reading_exclusions")?.args).toEqual({ exclusions: [] }));
  expect(exclusionsOf(" *.kdbx \nsecrets\n")).toEqual(["*.kdbx", "secrets"]);
});

it("a browser's row never shows counts or a scan time", () => {
  const link = { kind: "browser" as const, name: "chrome", path: "/home/me/.config/google-chrome", vault: "computer", browser: "Chrome" };
  expect(folderLine({ link, bytes: 5, files: 3, last_scan: 1 })).toBe("History and bookmarks read live");
  expect(folderLine({ link: { ...link, kind: "folder", name: "Documents" }, bytes: 3_670_016, files: 1204, last_scan: null })).toBe(
    "1,204 files · 3.5 MB · Waiting for first scan",
  );
  expect(folderLine({ link: { ...link, kind: "folder", name: "Notes" }, bytes: 0, files: 1, last_scan: null })).toBe("1 file · 0.0 MB · Waiting for first scan");
  expect([unreadLine(1), unreadLine(3)]).toEqual(["1 file or folder could not be read", "3 files or folders could not be read"]);
});
