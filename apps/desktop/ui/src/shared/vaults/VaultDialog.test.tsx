import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { deferred, fakeBridge } from "../../testing/fakeBridge";
import { VaultDialog } from "./VaultDialog";

function setup(handlers: Parameters<typeof fakeBridge>[0], vault?: Parameters<typeof VaultDialog>[0]["vault"]) {
  const calls = fakeBridge(handlers);
  const props = { close: vi.fn(), ctx: { refresh: vi.fn(), toast: vi.fn() }, onCreated: vi.fn() };
  render(<VaultDialog open {...props} vault={vault} />);
  return { calls, ...props };
}

it("adding: blank names can't be sent; Enter adds, refreshes, tells and goes to the new vault", async () => {
  const { calls, close, ctx, onCreated } = setup({ create_vault: () => "side-project" });
  expect(screen.getByRole("dialog", { name: "Add a vault" })).toBeTruthy();
  const add = screen.getByRole("button", { name: "Add vault" }) as HTMLButtonElement;
  expect(add.disabled).toBe(true);
  const name = screen.getByLabelText("Name");
  fireEvent.change(name, { target: { value: "   " } });
  fireEvent.keyDown(name, { key: "Enter" });
  expect(calls).toEqual([]);
  fireEvent.change(name, { target: { value: " Side project " } });
  fireEvent.click(screen.getByRole("radio", { name: "Rocket" }));
  fireEvent.click(screen.getByRole("switch", { name: "Keep separate from everyday searches" }));
  fireEvent.keyDown(name, { key: "Enter" });
  await waitFor(() => expect(onCreated).toHaveBeenCalledWith("side-project"));
  expect(calls).toEqual([{ cmd: "create_vault", args: { name: " Side project ", icon: "rocket", description: "", isolated: true } }]);
  expect(ctx.refresh).toHaveBeenCalled();
  expect(ctx.toast).toHaveBeenCalledWith("Added Side project");
  expect(close).toHaveBeenCalled();
});

it("editing keeps the vault's values and sends them with its id", async () => {
  const { calls, ctx } = setup({ update_vault: () => null }, { id: "work-2", name: "Work", icon: null, description: "Clients", isolated: true });
  expect(screen.getByRole("dialog", { name: "Edit vault" })).toBeTruthy();
  // the look's icon when the vault has none
  expect(screen.getByRole("radio", { name: "Briefcase" }).getAttribute("aria-checked")).toBe("true");
  fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
  await waitFor(() => expect(ctx.toast).toHaveBeenCalledWith("Updated Work"));
  expect(calls[0]).toEqual({ cmd: "update_vault", args: { id: "work-2", name: "Work", icon: "briefcase", description: "Clients", isolated: true } });
});

it("while busy nothing closes it; a failure shows its sentence inside and ends busy", async () => {
  const answer = deferred<unknown>();
  const { close } = setup({ create_vault: () => answer.promise });
  fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Taken" } });
  fireEvent.click(screen.getByRole("button", { name: "Add vault" }));
  await waitFor(() => expect((screen.getByLabelText("Name") as HTMLInputElement).disabled).toBe(true));
  fireEvent.keyDown(window, { key: "Escape" });
  fireEvent.click(screen.getByRole("button", { name: "Close" }));
  expect(close).not.toHaveBeenCalled();
  answer.reject("A vault named Taken already exists.");
  expect((await screen.findByRole("alert")).textContent).toBe("A vault named Taken already exists.");
  expect((screen.getByLabelText("Name") as HTMLInputElement).disabled).toBe(false);
  fireEvent.keyDown(window, { key: "Escape" });
  expect(close).toHaveBeenCalled();
});
