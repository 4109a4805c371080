// The reading dialog: it closes without a command when the choice is the current mode, and
// a change is sent, refreshed, told and shown.
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import type { ScreenContext } from "../frame/context";
import { fakeBridge } from "../../testing/fakeBridge";
import { ReadingDialog } from "./ReadingDialog";

function setup(wholeComputer: boolean) {
  const calls = fakeBridge({ reading_status: () => ({ settings: { whole_computer: wholeComputer } }), reading_mode: () => null });
  const ctx = { version: 0, refresh: vi.fn(), toast: vi.fn(), error: vi.fn(), navigate: vi.fn() };
  const close = vi.fn();
  render(<ReadingDialog open close={close} ctx={ctx as unknown as ScreenContext} />);
  const confirm = () => screen.getByRole("button", { name: /^(Use my whole|Keep a Pemrik folder)/ });
  return { calls, ctx, close, confirm };
}

it("closes without a command when the choice is already the mode", async () => {
  const { calls, close, confirm } = setup(true);
  await waitFor(() => expect(confirm().hasAttribute("disabled")).toBe(false));
  expect(confirm().textContent).toBe("Use my whole computer");
  fireEvent.click(confirm());
  expect(close).toHaveBeenCalled();
  expect(calls.map((c) => c.cmd)).toEqual(["reading_status"]);
});

it("turning the whole computer on sends the photo choice, tells and goes to its folder", async () => {
  const { calls, ctx, close, confirm } = setup(false);
  await waitFor(() => expect(confirm().hasAttribute("disabled")).toBe(false));
  fireEvent.click(confirm());
  await waitFor(() => expect(close).toHaveBeenCalled());
  expect(calls.find((c) => c.cmd === "reading_mode")?.args).toEqual({ enabled: true, photos: true });
  expect(ctx.refresh).toHaveBeenCalled();
  expect(ctx.toast).toHaveBeenCalledWith(expect.stringMatching(/^Syncing your .* — progress is in the sidebar$/));
  expect(ctx.navigate).toHaveBeenCalledWith({ name: "drive", path: "/computer" });
});
