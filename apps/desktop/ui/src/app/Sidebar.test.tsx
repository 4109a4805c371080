import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { driveStatus, fakeBridge, readingStatus } from "../testing/fakeBridge";
import type { ScreenContext } from "../shared/frame/context";
import { readingPoll } from "../shared/reading/readingStatus";
import { Sidebar } from "./Sidebar";

afterEach(() => vi.useRealTimers());

function context(extra: Partial<ScreenContext> = {}): ScreenContext {
  return {
    route: { name: "drive", path: "/" },
    status: driveStatus() as never,
    sidebarCollapsed: false,
    toggleSidebar: vi.fn(),
    navigate: vi.fn(),
    toast: vi.fn(),
    error: vi.fn(),
    refresh: vi.fn(),
    version: 0,
    ...extra,
  };
}


describe("sidebar", () => {
  it("vault rows: sizes with linked folders, a dash for nothing, descriptions and icons from the details", async () => {
    fakeBridge({
      vault_details: () => [{ id: "personal", name: "Personal", icon: "heart", description: "Family things", isolated: false }],
      reading_status: () =>
        readingStatus({
          folders: [
            { link: { kind: "folder", name: "Docs", path: "/home/me/Docs", vault: "personal" }, bytes: 500000, files: 2, last_scan: null },
            { link: { kind: "browser", name: "Firefox", path: "/x", vault: "personal", browser: "firefox" }, bytes: 9999999, files: 1, last_scan: null },
          ],
        }),
      account_status: () => ({ available: false, user: null }),
    });
    render(<Sidebar ctx={context()} />);
    expect(await screen.findByText("2.0 MB")).toBeTruthy();
    expect(screen.getByText("—")).toBeTruthy();
    expect(screen.getByTitle("Family things")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Isolated" })).toBeTruthy();
    const personal = screen.getByRole("button", { name: /Personal/ });
    expect(personal.querySelector("[data-vault-icon]")?.getAttribute("data-vault-icon")).toBe("heart");
    expect(screen.getByRole("button", { name: /Work/ }).querySelector("[data-vault-icon]")?.getAttribute("data-vault-icon")).toBe("briefcase");
  });

  it("inside a vault's folder the vault's row is current, not Drive", async () => {
    fakeBridge({ vault_details: () => [], reading_status: () => null, account_status: () => ({ available: false, user: null }) });
    render(<Sidebar ctx={context({ route: { name: "drive", path: "/personal/Documents" } })} />);
    await waitFor(() => expect(screen.getByRole("button", { name: /Personal/ }).getAttribute("aria-current")).toBe("page"));
    expect(screen.getByRole("button", { name: "Drive" }).getAttribute("aria-current")).toBeNull();
  });

  it("the whole-computer card shows only once the reading status says the mode is off", async () => {
    let reply: unknown = null;
    fakeBridge({ vault_details: () => [], reading_status: () => reply, account_status: () => ({ available: false, user: null }) });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<Sidebar ctx={context()} />);
    await act(async () => undefined);
    expect(screen.queryByText(/Sync your whole/)).toBeNull();
    reply = readingStatus({ whole_computer: true });
    await act(async () => vi.advanceTimersByTime(readingPoll.idle));
    expect(screen.queryByText(/Sync your whole/)).toBeNull();
    reply = readingStatus({ whole_computer: false });
    await act(async () => vi.advanceTimersByTime(readingPoll.idle));
    expect(screen.getByText("Sync your whole computer")).toBeTruthy();
  });

  it("a failed vault-details read is an error notice; the account button follows the account status", async () => {
    const ctx = context();
    fakeBridge({
      vault_details: () => {
        throw "The settings can't be read.";
      },
      reading_status: () => null,
      account_status: () => ({ available: true, user: { name: "", email: "ann@example.com" } }),
    });
    render(<Sidebar ctx={ctx} />);
    await waitFor(() => expect(ctx.error).toHaveBeenCalledWith("The settings can't be read."));
    expect(await screen.findByText("ann@example.com")).toBeTruthy();
    fireEvent.click(screen.getByTitle("ann@example.com"));
    expect(ctx.navigate).toHaveBeenCalledWith({ name: "settings" });
  });
});
