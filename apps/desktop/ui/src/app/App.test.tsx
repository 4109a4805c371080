// The gates and the frame's reading of the statuses, against a stand-in bridge.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, driveStatus, emptyFolder, fakeBridge, readingStatus } from "../testing/fakeBridge";
import { App, drivePollMs } from "./App";

afterEach(() => {
  vi.useRealTimers();
});

const signedOut = { available: true, user: null };
const noService = { available: false, user: null };

describe("gates", () => {
  it("shows the account screen before the first run, and the first run once signed in", async () => {
    fakeBridge({
      drive_status: () => driveStatus({ exists: false, vaults: [] }),
      account_status: () => signedOut,
      account_sign_in: () => ({ name: "Ann", email: "ann@example.com" }),
    });
    render(<App />);
    fireEvent.click(await screen.findByRole("tab", { name: "Log in" }));
    expect(screen.queryByText("Create my drive")).toBeNull();
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ann@example.com" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "12345678" } });
    fireEvent.click(screen.getByRole("button", { name: "Log in" }));
    expect(await screen.findByRole("button", { name: "Create my drive" })).toBeTruthy();
  });

  it("shows a spinner, never the application, while the account status hasn't arrived", async () => {
    const account = deferred<unknown>();
    fakeBridge({ drive_status: () => driveStatus(), account_status: () => account.promise });
    render(<App />);
    await waitFor(() => expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy());
    expect(screen.queryByRole("navigation")).toBeNull();
    await act(async () => account.resolve(noService));
    expect(await screen.findByRole("navigation", { name: "Sidebar" })).toBeTruthy();
  });

  it("shows the drive error when the status fails at start, even before the account status", async () => {
    let fail = true;
    fakeBridge({
      drive_status: () => {
        if (fail) throw "The drive folder can't be read.";
        return driveStatus();
      },
      account_status: () => new Promise(() => undefined),
    });
    render(<App />);
    expect(await screen.findByText("The drive folder can't be read.")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(screen.queryByText("The drive folder can't be read.")).toBeNull());
  });

  it("shows the locked screen, then reads the status again once unlocked", async () => {
    let locked: string | null = "you";
    const calls = fakeBridge({
      drive_status: () => driveStatus({ locked, exists: locked === null }),
      account_status: () => noService,
      unlock_drive: () => {
        locked = null;
        return null;
      },
      vault_details: () => [],
      reading_status: () => {
        throw "no";
      },
    });
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Unlock" }));
    expect(await screen.findByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    expect(calls.find((c) => c.cmd === "unlock_drive")?.args).toEqual({ recoveryKey: null });
  });

  it("a failed refresh after a good start shows an error notice for 6 seconds and keeps the screen", async () => {
    let fail = false;
    fakeBridge({
      drive_status: () => {
        if (fail) throw "Pemrik couldn't read the drive.";
        return driveStatus();
      },
      account_status: () => noService,
      vault_details: () => [],
      reading_status: () => {
        throw "no";
      },
      create_vault: () => "notes",
      ...emptyFolder,
    });
    render(<App />);
    await screen.findByRole("navigation", { name: "Sidebar" });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fail = true;
    // adding a vault refreshes
    fireEvent.click(screen.getByRole("button", { name: "Add a vault" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Notes" } });
    fireEvent.click(screen.getByRole("button", { name: "Add vault" }));
    expect(await screen.findByText("Pemrik couldn't read the drive.")).toBeTruthy();
    expect(screen.getByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(5900));
    expect(screen.queryByText("Pemrik couldn't read the drive.")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(200));
    expect(screen.queryByText("Pemrik couldn't read the drive.")).toBeNull();
  });

  it("files changed outside the window show within one poll of the drive status, and only a change refreshes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let bytes = 1500000;
    const calls = fakeBridge({
      drive_status: () => driveStatus({ vaults: [{ id: "personal", name: "Personal", isolated: false, files: 3, bytes }], total_bytes: bytes }),
      account_status: () => noService,
      vault_details: () => [],
      reading_status: () => null,
      ...emptyFolder,
    });
    render(<App />);
    const sidebar = await screen.findByRole("navigation", { name: "Sidebar" });
    expect(within(sidebar).getByRole("button", { name: /Personal/ }).textContent).toContain("1.5 MB");
    const accountReads = () => calls.filter((c) => c.cmd === "account_status").length;
    const before = accountReads();
    await act(async () => vi.advanceTimersByTime(drivePollMs));
    // The same status again: nothing reloads.
    expect(accountReads()).toBe(before);
    bytes = 7500;
    await act(async () => vi.advanceTimersByTime(drivePollMs));
    await waitFor(() => expect(within(sidebar).getByRole("button", { name: /Personal/ }).textContent).toContain("7.5 KB"));
    expect(accountReads()).toBeGreaterThan(before);
  });

  it("the first screen waits for the vaults' details, so the Drive cards are drawn whole", async () => {
    const details = deferred<unknown>();
    fakeBridge({
      drive_status: () => driveStatus(),
      account_status: () => noService,
      vault_details: () => details.promise,
      reading_status: () => null,
      ...emptyFolder,
    });
    render(<App />);
    await act(async () => undefined);
    expect(screen.queryByRole("navigation", { name: "Sidebar" })).toBeNull();
    details.resolve([{ id: "personal", name: "Personal", icon: "heart", description: "Family things", isolated: false }]);
    await screen.findByRole("navigation", { name: "Sidebar" });
    expect(within(screen.getByTestId("drive-content")).getByText("Family things")).toBeTruthy();
  });

  it("each route shows its own screen, and the vault row is current inside the vault", async () => {
    fakeBridge({ drive_status: () => driveStatus(), account_status: () => noService, vault_details: () => [], reading_status: () => readingStatus(), ...emptyFolder });
    render(<App />);
    await screen.findByRole("navigation", { name: "Sidebar" });
    expect(screen.getByText(/across your vaults/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Connections" }));
    // the screens after the first load their code when first shown
    expect(await screen.findByText("Connect your digital life.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Connections" }).getAttribute("aria-current")).toBe("page");
    fireEvent.click(screen.getByRole("button", { name: "Storage" }));
    expect(screen.getByRole("button", { name: "Storage" }).getAttribute("aria-current")).toBe("page");
    expect(screen.queryByText(/Not in this build/)).toBeNull();
    const sidebar = screen.getByRole("navigation", { name: "Sidebar" });
    fireEvent.click(within(sidebar).getByRole("button", { name: /Personal/ }));
    expect(within(sidebar).getByRole("button", { name: /Personal/ }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByRole("button", { name: "Drive" }).getAttribute("aria-current")).toBeNull();
  });
});

describe("sidebar flag", () => {
  it("a collapsed sidebar stays collapsed after a restart", async () => {
    fakeBridge({ drive_status: () => driveStatus(), account_status: () => noService, vault_details: () => [], reading_status: () => null });
    const first = render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Collapse sidebar" }));
    expect(screen.queryByRole("navigation", { name: "Sidebar" })).toBeNull();
    expect(localStorage.getItem("pemrik.sidebarCollapsed")).toBe("true");
    first.unmount();
    render(<App />);
    const toggle = await screen.findByRole("button", { name: "Expand sidebar" });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    expect(toggle.getAttribute("aria-controls")).toBe("main-sidebar");
  });

  it("starts expanded when local storage can't be read, and says nothing", async () => {
    const getItem = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    fakeBridge({ drive_status: () => driveStatus(), account_status: () => noService, vault_details: () => [], reading_status: () => null });
    render(<App />);
    expect(await screen.findByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Collapse sidebar" }));
    expect(screen.queryByRole("alert")).toBeNull();
    getItem.mockRestore();
    setItem.mockRestore();
  });
});
