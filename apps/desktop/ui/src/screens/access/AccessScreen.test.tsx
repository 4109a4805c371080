// The AI access screen against a stand-in bridge: what it shows for the commands' replies,
// what each control sends, and how failures are told.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { ShieldCheck } from "lucide-react";
import { describe, expect, it } from "vitest";
import type { AiApp, DesktopLink, WebStatus } from "../../bridge/commands";
import { deferred, fakeBridge, type Call, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { AccessScreen } from "./AccessScreen";

const app = (extra: Partial<AiApp> = {}): AiApp => ({ id: "claude", name: "Claude", allow: [], deny: [], write: [], notes: null, last_used: null, ...extra });
const claudeLink = (extra: Partial<DesktopLink> = {}): DesktopLink => ({
  app_name: "Claude",
  installed: true,
  connected: false,
  config_path: "/home/me/.config/Claude/claude_desktop_config.json",
  download_url: "https://claude.ai/download",
  ...extra,
});
const noToken: WebStatus = { mode: "ngrok", enabled: false, online: false, url: null, error: null, has_token: false };
const setup = '{"mcpServers":{"pemrik":{"command":"/usr/bin/pemrik-desktop"}}}';

function open(handlers: Record<string, Handler>) {
  const calls = fakeBridge({
    vault_details: () => [],
    reading_status: () => ({ folders: [], progress: { running: false } }),
    desktop_link: () => null,
    app_setup: () => ({ json: setup }),
    web_status: () => noToken,
    ...handlers,
  });
  const context = renderWithContext((ctx) => <AccessScreen ctx={ctx} title="AI access" icon={ShieldCheck} />);
  return { calls, ...context };
}

const sent = (calls: Call[], cmd: string) => calls.filter((call) => call.cmd === cmd).map((call) => call.args);
const pageSays = (text: string) => waitFor(() => expect(document.body.textContent).toContain(text));
// The segment of a vault's row ("Personal", "Work").
const segment = (vault: string, label: string) => within(screen.getByText(vault).closest("li")!).getByRole("radio", { name: label });
const checked = (element: HTMLElement) => element.getAttribute("aria-checked") === "true";

describe("AI access screen", () => {
  it("starts empty; a blank name is refused with the command's sentence, and an added app is selected", async () => {
    let apps: AiApp[] = [];
    const { calls, error } = open({
      list_apps: () => apps,
      add_app: ({ name }) => {
        if (String(name).trim() === "") throw "Give the app a name with some letters or numbers.";
        apps = [app({ id: "cursor", name: "Cursor" }), app({ id: "gemini", name: "Gemini" })];
        return "gemini";
      },
    });
    await screen.findByText("No AI can use your drive yet");
    fireEvent.click(screen.getByRole("button", { name: "Add an AI app" }));
    const name = await screen.findByLabelText("Name");
    expect((screen.getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(name, { key: "Enter" });
    await waitFor(() => expect(error).toHaveBeenCalledWith("Give the app a name with some letters or numbers."));
    expect(screen.getByRole("dialog")).toBeTruthy();

    fireEvent.change(name, { target: { value: "Gemini" } });
    fireEvent.keyDown(name, { key: "Enter" });
    await waitFor(() => expect((screen.getByRole("combobox", { name: "AI" }) as HTMLSelectElement).value).toBe("gemini"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(sent(calls, "add_app")).toEqual([{ name: "" }, { name: "Gemini" }]);
    expect(screen.getByText("Hasn't used your drive yet")).toBeTruthy();
  });

  it("a list that can't be read is a notice and shows the empty state", async () => {
    const { error } = open({
      list_apps: () => {
        throw "the drive is locked";
      },
    });
    await screen.findByText("No AI can use your drive yet");
    expect(error).toHaveBeenCalledWith("the drive is locked");
  });

  it("segments show what the settings hold; a change runs alone, and a partial grant changes by its own value", async () => {
    let current = app({ allow: ["/work-2/plans"] });
    const change = deferred<null>();
    const { calls } = open({
      list_apps: () => [current],
      set_vault_access: ({ vault, access }) => {
        current = app({ allow: access === "none" ? [] : [`/${vault}`] });
        return change.promise;
      },
      remove_app: () => null,
    });
    await screen.findByText("Only some folders");
    expect(checked(segment("Work", "Off"))).toBe(true);
    expect(screen.getByText("3 files · 1.5 MB")).toBeTruthy();

    // "Off" is what it shows, but the folder grant is cleared all the same.
    fireEvent.click(segment("Work", "Off"));
    fireEvent.click(segment("Personal", "Read"));
    fireEvent.click(screen.getByRole("button", { name: "Remove Claude" }));
    change.resolve(null);
    await waitFor(() => expect(screen.queryByText("Only some folders")).toBeNull());
    expect(sent(calls, "set_vault_access")).toEqual([{ app: "claude", vault: "work-2", access: "none" }]);
    expect(sent(calls, "remove_app")).toEqual([]);

    fireEvent.click(segment("Personal", "Read"));
    await waitFor(() => expect(checked(segment("Personal", "Read"))).toBe(true));
    expect(checked(segment("Work", "Off"))).toBe(true);
    fireEvent.click(segment("Personal", "Read"));
    expect(sent(calls, "set_vault_access")).toEqual([
      { app: "claude", vault: "work-2", access: "none" },
      { app: "claude", vault: "personal", access: "read" },
    ]);
  });

  it("connects the Claude desktop app in one click and says to restart it", async () => {
    let link = claudeLink({ installed: false });
    const { calls, navigate } = open({
      list_apps: () => [app({ allow: ["/"] })],
      desktop_link: () => link,
      connect_desktop: () => (link = { ...link, connected: true }),
      open_link: () => null,
    });
    await pageSays("One click and the Claude app can use what's allowed above. It isn't on this computer yet: get it.");
    expect(checked(segment("Personal", "Read")) && checked(segment("Work", "Read"))).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "get it" }));
    expect(sent(calls, "open_link")).toEqual([{ url: "https://claude.ai/download" }]);

    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await pageSays("Connected. Quit the Claude app (Ctrl+Q) and open it again.");
    expect(screen.getByRole("button", { name: "Disconnect" })).toBeTruthy();
    expect(sent(calls, "connect_desktop")).toEqual([{ app: "claude" }]);
    expect(sent(calls, "list_apps")).toHaveLength(2);

    // The web link waits for the one-time ngrok setup, which is in Settings.
    await pageSays("Pemrik can't be reached from outside this computer yet. That takes a one-time setup with a free ngrok account: set it up in Settings");
    fireEvent.click(screen.getByRole("button", { name: "set it up in Settings" }));
    expect(navigate).toHaveBeenCalledWith({ name: "settings" });
  });

  it("an app without a desktop link gets settings to paste here, or its web link elsewhere, and the choice is kept", async () => {
    const handlers = { list_apps: () => [app({ id: "cursor", name: "Cursor" })], copy_text: () => null };
    const first = open(handlers);
    await screen.findByText("Copy these settings.");
    expect(screen.getByRole("button", { name: /^On this computer/ }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText(setup)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Copy settings" }));
    await screen.findByRole("button", { name: "Copied" });
    expect(sent(first.calls, "copy_text")).toEqual([{ text: setup }]);

    fireEvent.click(screen.getByRole("button", { name: /^Somewhere else/ }));
    first.rendered.unmount();
    open(handlers);
    await pageSays("Pemrik can't be reached from outside this computer yet.");
    expect(screen.getByRole("button", { name: /^Somewhere else/ }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.queryByText("Copy these settings.")).toBeNull();
  });

  it("while web access is online the app's link is copied, and a new link replaces the old one and is copied", async () => {
    const online: WebStatus = { ...noToken, enabled: true, online: true, url: "https://fake-1.ngrok.test", has_token: true };
    const old = `https://fake-1.ngrok.test/mcp/pmk_${"a".repeat(64)}`;
    const fresh = `https://fake-1.ngrok.test/mcp/pmk_${"b".repeat(64)}`;
    const { calls, toast } = open({
      list_apps: () => [app()],
      desktop_link: () => claudeLink({ connected: true }),
      web_status: () => online,
      web_link: () => old,
      reset_web_link: () => fresh,
      copy_text: () => null,
    });
    await screen.findByText(old);
    await pageSays("Connected to the Claude app.");
    await pageSays("In Claude, open Customize → Connectors → Add custom connector.");
    fireEvent.click(screen.getByRole("button", { name: "Copy link" }));
    await waitFor(() => expect(toast).toHaveBeenCalledWith("Link copied"));

    fireEvent.click(screen.getByRole("button", { name: "New link" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog.textContent).toContain("New link for Claude?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Make and copy new link" }));
    await screen.findByText(fresh);
    await waitFor(() => expect(toast).toHaveBeenLastCalledWith("New link copied — the old one no longer works"));
    expect(sent(calls, "copy_text")).toEqual([{ text: old }, { text: fresh }]);
    expect(sent(calls, "reset_web_link")).toEqual([{ app: "claude" }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("tells how web access can be turned on, by the state it is in", async () => {
    // Off by its feature switch: only words, no button.
    const off = open({ list_apps: () => [app()], desktop_link: () => claudeLink(), web_status: () => ({ ...noToken, mode: "off" }) });
    await pageSays("Reaching Pemrik from outside this computer is turned off. To allow it, change Web access under Features in Settings.");
    expect(screen.queryByRole("button", { name: "Turn it on" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
    off.rendered.unmount();

    // Enabled but failed to start: its sentence, and a button that tries again.
    let status: WebStatus = { ...noToken, enabled: true, has_token: true, error: "couldn't reach ngrok: the agent ended" };
    const failed = open({
      list_apps: () => [app()],
      desktop_link: () => claudeLink(),
      web_status: () => status,
      set_web_access: () => (status = { ...status, error: "couldn't reach ngrok: still no agent" }),
    });
    await pageSays("couldn't reach ngrok: the agent ended Turn that on and Claude's link appears here.");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(failed.error).toHaveBeenCalledWith("couldn't reach ngrok: still no agent"));
    expect(sent(failed.calls, "set_web_access")).toEqual([{ on: true }]);
    expect(failed.refresh).toHaveBeenCalled();
  });

  it("removing an app removes it at once and tells so", async () => {
    let apps = [app()];
    const { calls, toast } = open({
      list_apps: () => apps,
      remove_app: () => {
        apps = [];
        return null;
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Remove Claude" }));
    await screen.findByText("No AI can use your drive yet");
    expect(toast).toHaveBeenCalledWith("Removed Claude");
    expect(sent(calls, "remove_app")).toEqual([{ app: "claude" }]);
  });
});
