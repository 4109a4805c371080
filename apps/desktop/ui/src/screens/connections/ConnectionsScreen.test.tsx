// The Connections screen against a stand-in bridge: the button waits for the catalogue and
// the status, a paused account can't sync now, a move sends the chosen vault, a search that
// matches nothing hides the accounts, and closing the wizard while it connects cancels the
// browser sign-in.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { Plug } from "lucide-react";
import { describe, expect, it } from "vitest";
import { deferred, fakeBridge, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { ConnectionsScreen } from "./ConnectionsScreen";
import type { Connector, GoogleStatus } from "./format";

const folderRow: Connector = {
  id: "folder", name: "A folder on this computer", category: "files", service: "local", brings: "Your own files.", steps: [],
  url: null, accepts: [], live: null, default_vault: "personal", unit: ["file", "files"], accounts: [], importable: true,
};
const chatgpt: Connector = { ...folderRow, id: "chatgpt", name: "ChatGPT", category: "ai", service: "chatgpt", brings: "Your conversations." };
const gmail: Connector = {
  ...folderRow, id: "gmail", name: "Gmail", category: "email", service: "gmail", brings: "Every email.", steps: ["Pick the .mbox file."],
  accepts: ["mbox"], live: "google", unit: ["email", "emails"],
};
// A kind of export this build has no importer for.
const soon: Connector = { ...folderRow, id: "myspace", name: "MySpace", category: "social", service: "myspace", brings: "Your friends.", importable: false };
const status = (extra: Partial<GoogleStatus> = {}): GoogleStatus => ({
  configured: true, spotify_configured: false, spotify_redirect_uri: "", slack_configured: false, slack_redirect_uri: "",
  slack_scopes: [], telegram_configured: false, linkedin: "off",
  connections: [{ provider: "github", account: "ann", vault: "personal", services: ["repos"] }], ...extra,
});
const details = (paused: boolean) => [{ key: "github:ann", paused, files: 2, bytes: 8, folders: ["/personal/github/ann"], problem: null }];

function open(handlers: Record<string, Handler> = {}) {
  const calls = fakeBridge({
    connectors: () => [folderRow, chatgpt, gmail, soon],
    google_status: () => status(),
    connection_details: () => details(false),
    links: () => [],
    installed_browsers: () => [],
    ...handlers,
  });
  const context = renderWithContext((ctx) => <ConnectionsScreen ctx={ctx} title="Connections" icon={Plug} />);
  return { calls, ...context };
}

describe("Connections screen", () => {
  it("waits for the catalogue and the status before connecting", async () => {
    const catalogue = deferred<Connector[]>();
    open({ connectors: () => catalogue.promise });
    expect(screen.getByText(/from dozens of places/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Connect an account" }) as HTMLButtonElement).disabled).toBe(true);
    catalogue.resolve([folderRow, chatgpt, gmail, soon]);
    // What can be brought in: the row without an importer doesn't count.
    await screen.findByText(/from 3 places/);
    expect((screen.getByRole("button", { name: "Connect an account" }) as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByRole("button", { name: "MySpace, coming soon" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: /^ChatGPT/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("opens the Gmail card on its import, with signing in to Google one click away", async () => {
    open({ google_status: () => status({ connections: [{ provider: "google", account: "ann@example.com", vault: "personal", services: ["gmail"] }] }) });
    const card = await screen.findByRole("button", { name: /^Gmail/ });
    expect(within(card).getByText("Live")).toBeTruthy();
    fireEvent.click(card);
    const wizard = within(await screen.findByRole("dialog", { name: "Connect Gmail" }));
    expect(wizard.getByText("Pick the .mbox file.")).toBeTruthy();
    expect(wizard.getByText("Nothing chosen")).toBeTruthy();
    expect(wizard.queryByText(/opens in your browser/)).toBeNull();
    fireEvent.click(wizard.getByRole("button", { name: "Sign in for live access instead" }));
    const google = within(await screen.findByRole("dialog", { name: "Connect Google" }));
    expect(google.getByText(/opens in your browser/)).toBeTruthy();
    expect(google.getByText(/^Already connected:/).textContent).toBe(
      "Already connected: ann@example.com. To add another Google account, sign in to a different one: Google asks which account to use.",
    );
    expect(google.getByText(/^Pemrik is new, so Google first says/).textContent).toBe(
      "Pemrik is new, so Google first says it hasn't verified this app. To continue, click Advanced, then Go to pemrik, and allow reading. Pemrik can only read your account: it can't send, change or delete anything.",
    );
  });

  it("shows a paused account as paused, with Sync now off", async () => {
    open({ connection_details: () => details(true) });
    await screen.findByText("Paused");
    expect(screen.getByText("2 files · 8 B stored")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Options for ann" }));
    expect((screen.getByRole("menuitem", { name: "Sync now" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("menuitem", { name: "Resume sync" })).toBeTruthy();
  });

  it("moves an account to the vault chosen", async () => {
    const { calls, toast } = open({ move_connection: () => null });
    await screen.findByText("Connected");
    fireEvent.click(screen.getByRole("button", { name: "Options for ann" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Move to vault…" }));
    const move = screen.getByRole("button", { name: "Move account" }) as HTMLButtonElement;
    expect(move.disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Personal", pressed: true })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Work", pressed: false }));
    fireEvent.click(move);
    await waitFor(() => expect(toast).toHaveBeenCalledWith("Account moved. Future syncs use this vault."));
    expect(calls.find((call) => call.cmd === "move_connection")?.args).toEqual({ account: "github:ann", vault: "work-2" });
  });

  it("hides the accounts during a search that finds nothing", async () => {
    open();
    await screen.findByText("Connected");
    fireEvent.change(screen.getByRole("textbox", { name: "Find a connector" }), { target: { value: "zzz" } });
    expect(screen.getByText("Nothing called “zzz” yet.")).toBeTruthy();
    expect(screen.queryByText("Live sync")).toBeNull();
  });

  it.each([
    [true, ["/home/ann/Projects"]],
    [false, ["/home/ann/Projects", "/home/ann/Documents"]],
  ])("with the whole-computer mode on: %s, lists the folders %o as read in place", async (wholeComputer, shown) => {
    open({
      links: () => [
        { path: "/personal/Projects", kind: "folder", target: "/home/ann/Projects" },
        { path: "/personal/Documents", kind: "folder", target: "/home/ann/Documents" },
      ],
      reading_status: () => ({
        settings: { whole_computer: wholeComputer, owns_vault: true, exclusions: [] },
        progress: { running: false, done: 0, total: 0 },
        folders: [{ link: { kind: "folder", name: "Documents", path: "/home/ann/Documents", vault: "personal" }, bytes: 0, files: 0, last_scan: null }],
      }),
    });
    await screen.findByText("Folders read in place");
    await waitFor(() => expect(screen.queryAllByText(/^\/home\/ann\//).map((line) => line.textContent)).toEqual(shown));
  });

  it("cancels a waiting sign-in when the wizard closes while connecting", async () => {
    const signIn = deferred<string>();
    const { calls } = open({ connect_notion: () => signIn.promise, cancel_sign_in: () => null });
    await screen.findByText("Connected");
    fireEvent.click(screen.getAllByRole("button", { name: "Connect" }).find((button) => button.closest("div")?.textContent?.includes("Notion"))!);
    const wizard = within(await screen.findByRole("dialog"));
    fireEvent.click(wizard.getByRole("button", { name: "Continue" }));
    await wizard.findByText(/are searched live/);
    fireEvent.click(wizard.getByRole("button", { name: "Continue" }));
    fireEvent.click(await wizard.findByRole("button", { name: "Connect" }));
    await wizard.findByText("Finish signing in if your browser opened. Bringing in your data…");
    fireEvent.click(wizard.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(calls.some((call) => call.cmd === "cancel_sign_in")).toBe(true));
  });
});
