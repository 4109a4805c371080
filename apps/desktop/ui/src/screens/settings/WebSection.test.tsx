// The Settings panel "Claude & ChatGPT on the web" against a stand-in bridge: what it shows
// for each state of web access, and saving a token while web access is off.
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { WebStatus } from "../../bridge/commands";
import { fakeBridge, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { WebSection } from "./WebSection";

const status = (extra: Partial<WebStatus>): WebStatus => ({ mode: "ngrok", enabled: false, online: false, url: null, error: null, has_token: false, ...extra });

function open(handlers: Record<string, Handler>) {
  const calls = fakeBridge(handlers);
  const context = renderWithContext((ctx) => <WebSection ctx={ctx} />);
  return { calls, ...context };
}

const toggle = () => screen.queryByRole("switch", { name: "Let AI apps on the web reach Pemrik" }) as HTMLButtonElement | null;
const pageSays = (text: string) => waitFor(() => expect(document.body.textContent).toContain(text));

describe("web access settings panel", () => {
  it.each([
    { state: "off by its feature", reply: status({ mode: "off", has_token: true }), says: "Web access is turned off for this Pemrik.", on: false, disabled: true, setup: false },
    { state: "starting", reply: status({ enabled: true, has_token: true }), says: "Opening…", on: true, disabled: false, setup: false },
    { state: "online", reply: status({ enabled: true, online: true, has_token: true, url: "https://fake-7.ngrok.test" }), says: "On· fake-7.ngrok.test", on: true, disabled: false, setup: false },
    { state: "without a token", reply: status({}), says: "One-time setup, with your own free ngrok account", on: false, disabled: false, setup: true },
  ])("$state: says so, with the switch as stored", async ({ reply, says, on, disabled, setup }) => {
    open({ web_status: () => reply });
    await pageSays(says);
    expect(toggle()!.getAttribute("aria-checked")).toBe(String(on));
    expect(toggle()!.disabled).toBe(disabled);
    expect(screen.queryByLabelText("ngrok token") !== null).toBe(setup);
  });

  it("a status that can't be read shows its sentence and no switch", async () => {
    open({
      web_status: () => {
        throw "keyring: the Secret Service isn't running";
      },
    });
    await pageSays("Pemrik couldn't check this: keyring: the Secret Service isn't running");
    expect(toggle()).toBeNull();
  });

  it("a token saved while web access is off also turns it on, and a start failure is told twice", async () => {
    let stored = status({});
    const { calls, error, refresh } = open({
      web_status: () => stored,
      set_ngrok_token: () => (stored = { ...stored, has_token: true }),
      set_web_access: ({ on }) => (stored = { ...stored, enabled: Boolean(on), error: "ngrok didn't accept that token" }),
      open_link: () => null,
    });
    fireEvent.change(await screen.findByLabelText("ngrok token"), { target: { value: " 2abc_3XyZ " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("ngrok didn't accept that token"));
    await pageSays("ngrok didn't accept that token");
    expect(calls.filter((call) => call.cmd !== "web_status")).toEqual([
      { cmd: "set_ngrok_token", args: { token: " 2abc_3XyZ " } },
      { cmd: "set_web_access", args: { on: true } },
    ]);
    expect(refresh).toHaveBeenCalled();
    expect(toggle()!.getAttribute("aria-checked")).toBe("true");

    // A stored token hides the setup until the user asks to replace it.
    expect(screen.queryByLabelText("ngrok token")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Use a different ngrok token" }));
    expect(screen.getByLabelText("ngrok token")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /^Create a free ngrok account/ }));
    expect(calls.find((call) => call.cmd === "open_link")?.args).toEqual({ url: "https://dashboard.ngrok.com/signup" });
  });
});
