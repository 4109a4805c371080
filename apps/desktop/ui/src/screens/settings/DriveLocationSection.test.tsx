// "Where your drive lives" against a stand-in bridge: the originals limit, the export dialog,
// a pairing code running out, the last-synced line and the recovery key shown once.
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deliver } from "../../bridge/ipc";
import { fakeBridge, storageReplies, storageStatusReply, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { DriveLocationSection } from "./DriveLocationSection";

const inCloud = (extra: Record<string, unknown> = {}) =>
  storageStatusReply({
    location: "cloud",
    drive_id: "0123456789abcdef0123456789abcdef",
    stand_in_folder: "/home/ann/.local/share/Pemrik/cloud-stand-in/0123456789abcdef0123456789abcdef",
    settings: { location: "cloud", provider: "stand-in", drive_id: "0123456789abcdef0123456789abcdef", endpoint: "", region: "", bucket: "", addressing: "path" },
    ...extra,
  });

function show(handlers: Record<string, Handler> = {}) {
  const calls = fakeBridge({ ...storageReplies, ...handlers });
  const spies = renderWithContext((ctx) => <DriveLocationSection ctx={ctx} />);
  return { calls, ...spies };
}

afterEach(() => vi.useRealTimers());

describe("the originals limit", () => {
  it.each([
    ["10.5", 11274289152],
    ["-1", null],
    ["", null],
    ["200000", null],
  ])("%j applies %j bytes", async (text, bytes) => {
    const { calls } = show({ storage_status: () => inCloud(), optimize_originals: () => null });
    const field = await screen.findByRole("spinbutton", { name: "Originals cache limit in GB" });
    expect((field as HTMLInputElement).value).toBe("10");
    fireEvent.change(field, { target: { value: text } });
    const apply = screen.getByRole("button", { name: "Apply limit" }) as HTMLButtonElement;
    expect(apply.disabled).toBe(bytes === null);
    if (bytes === null) return;
    fireEvent.click(apply);
    await waitFor(() => expect(calls.find((c) => c.cmd === "optimize_originals")?.args).toEqual({ optimize: false, limitBytes: bytes }));
  });
});

describe("the export dialog", () => {
  const openExport = async () => {
    fireEvent.click(await screen.findByRole("button", { name: "Export…" }));
    const dialog = screen.getByRole("dialog", { name: "Export your drive" });
    const save = within(dialog).getByRole("button", { name: "Choose where to save…" }) as HTMLButtonElement;
    return { dialog, save };
  };
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  it("saves only with the same passphrase twice, and a cancelled choice keeps the dialog", async () => {
    let answer: string | null = null;
    const { calls, toast } = show({ export_drive: () => answer });
    const { save } = await openExport();
    expect(save.disabled).toBe(true);
    type("Passphrase", "horse");
    type("Type the passphrase again", "house");
    expect(save.disabled).toBe(true);
    type("Type the passphrase again", "horse");
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await waitFor(() => expect(calls.filter((c) => c.cmd === "export_drive")).toHaveLength(1));
    await waitFor(() => expect((screen.getByLabelText("Passphrase") as HTMLInputElement).value).toBe("horse"));
    expect(toast).not.toHaveBeenCalled();

    answer = "/home/me/My drive.pemrik";
    fireEvent.click(save);
    await waitFor(() => expect(toast).toHaveBeenCalledWith("Export saved to /home/me/My drive.pemrik"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(calls.find((c) => c.cmd === "export_drive")?.args).toEqual({ passphrase: "horse" });
  });
});

describe("in the cloud", () => {
  it("shows how long ago the drive synced", async () => {
    show({ storage_status: () => inCloud({ last_synced: new Date(Date.now() - 5.5 * 60000).toISOString() }) });
    expect(await screen.findByText("Kept in the cloud · last synced 5 min ago")).toBeTruthy();
  });

  it("a pairing code shows as expired within a minute of its end, with no command sent", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const expires = Math.floor(Date.now() / 1000) + 900;
    const { calls } = show({ storage_status: () => inCloud(), add_device: () => ({ code: "ab12cd34ef56ab12cd34ef56ab12cd34", expires }) });
    fireEvent.click(await screen.findByRole("button", { name: "Add another device…" }));
    // The new computer needs this drive's preview folder.
    expect(
      screen.getByText(
        "With Pemrik Cloud (preview), first copy the folder ~/.local/share/Pemrik/cloud-stand-in/0123456789abcdef0123456789abcdef to the new computer: its set-up asks for that folder.",
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show pairing code" }));
    expect(await screen.findByText("ab12cd34ef56ab12cd34ef56ab12cd34")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Make a new code" })).toBeTruthy();
    await act(async () => {
      vi.advanceTimersByTime(901_000 + 60_000);
    });
    expect(screen.getByText("This code has expired. Make a new code.")).toBeTruthy();
    expect(calls.filter((c) => c.cmd === "add_device")).toHaveLength(1);
  });

  it("progress shows while it comes and goes when the sync is done", async () => {
    show({ storage_status: () => inCloud() });
    await screen.findByText(/Kept in the cloud/);
    act(() => deliver("storage-progress", JSON.stringify({ files_done: 1, files_total: 4, bytes_done: 2048, bytes_total: 8192 })));
    expect(await screen.findByText("1 of 4 files · 2 of 8 KB")).toBeTruthy();
    act(() => deliver("sync-done", JSON.stringify("Cloud copy: the bucket answered 403.")));
    await waitFor(() => expect(screen.queryByText("1 of 4 files · 2 of 8 KB")).toBeNull());
  });

  it("shows the recovery key once and then says it was shown", async () => {
    let shown = false;
    show({
      storage_status: () => inCloud({ recovery_available: !shown }),
      storage_recovery_key: () => {
        shown = true;
        return "aaaaaaaa-bbbbbbbb-cccccccc-dddddddd-eeeeeeee-ffffffff-00000000-11111111";
      },
    });
    // The button is there, disabled, before the status has come.
    const save = (await screen.findByRole("button", { name: "Save your recovery key" })) as HTMLButtonElement;
    await waitFor(() => expect(save.disabled).toBe(false));
    fireEvent.click(save);
    fireEvent.click(screen.getByRole("button", { name: "Show once" }));
    expect(await screen.findByText("aaaaaaaa-bbbbbbbb-cccccccc-dddddddd-eeeeeeee-ffffffff-00000000-11111111")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "I've saved it" }));
    expect(await screen.findByText(/The recovery key has already been shown/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Save your recovery key" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

it("without a drive id there is no id line and no recovery key to save", async () => {
  show();
  await screen.findByText(
    "Pemrik Cloud (preview) keeps its encrypted copy in a folder in ~/.local/share/Pemrik/cloud-stand-in on this computer until a storage service is connected. It does not yet protect against losing this computer.",
  );
  // The card of where the drive lives now, in this system's words.
  expect(screen.getByRole("button", { name: /This computer · Current/ }).getAttribute("aria-pressed")).toBe("true");
  expect(screen.queryByText(/Cloud drive id:/)).toBeNull();
  expect((screen.getByRole("button", { name: "Save your recovery key" }) as HTMLButtonElement).disabled).toBe(true);
});
