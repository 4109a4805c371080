// The connect wizard's LinkedIn and WhatsApp steps against a stand-in bridge: LinkedIn is
// checked every 2 seconds until a member signs in, connects with its first sync and offers
// the archive; WhatsApp says what this computer holds, or switches to importing a chat. An
// import picks its export in the row's dialog, follows its progress and ends on its headline,
// or on the importer's sentence.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Vault } from "../../bridge/commands";
import { deliver } from "../../bridge/ipc";
import { deferred, fakeBridge, type Handler } from "../../testing/fakeBridge";
import { ConnectWizard } from "./ConnectWizard";
import type { Connector, GoogleStatus } from "./format";
import type { Choice } from "./wizard";

const vault = (id: string, name: string): Vault => ({ id, name, isolated: false, files: 0, bytes: 0, services: [] });
const vaults = [vault("persona", "About me"), vault("personal", "Personal"), vault("work", "Work")];
const whatsappRow: Connector = {
  id: "whatsapp", name: "WhatsApp", category: "messages", service: "whatsapp", brings: "Your chats.", steps: [], url: null,
  accepts: [".zip", ".txt"], live: "whatsapp", default_vault: "personal", unit: ["chat", "chats"], accounts: [], importable: true,
};
const status = (extra: Partial<GoogleStatus> = {}): GoogleStatus => ({
  configured: true, spotify_configured: true, spotify_redirect_uri: "", slack_configured: true, slack_redirect_uri: "",
  slack_scopes: [], telegram_configured: true, linkedin: "live", connections: [], ...extra,
});

function wizard(first: Choice, handlers: Record<string, Handler>) {
  const calls = fakeBridge({ google_status: () => status(), ...handlers });
  const spies = { close: vi.fn(), done: vi.fn(), openDrive: vi.fn(), toast: vi.fn(), refresh: vi.fn() };
  const view = render(<ConnectWizard first={first} catalogue={[whatsappRow]} vaults={vaults} {...spies} />);
  const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
  const count = (cmd: string) => calls.filter((call) => call.cmd === cmd).length;
  // The shell's vault list after a refresh.
  const refreshed = (list: Vault[]) => view.rerender(<ConnectWizard first={first} catalogue={[whatsappRow]} vaults={list} {...spies} />);
  return { calls, spies, button, count, refreshed };
}

// Fake timers, with Testing Library's waits told how to move them on.
function fakeTimers() {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.stubGlobal("jest", { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) });
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the LinkedIn step", () => {
  it.each([
    ["live", true, 3, "3 files · 2.0 KB stored → Work"],
    ["archive", false, 1, "1 file · 2.0 KB stored → Work"],
  ])("with the feature %s signs in, connects with live %s, syncs and offers the archive", async (feature, live, files, headline) => {
    fakeTimers();
    let member: unknown = null;
    const { calls, spies, button, count } = wizard({ kind: "provider", provider: "linkedin" }, {
      google_status: () => status({ linkedin: feature, connections: [{ provider: "linkedin", account: "Ada Lovelace", vault: "work", services: ["archive"] }] }),
      linkedin_open: () => null,
      linkedin_signed_in: () => member,
      connect_linkedin: () => "linkedin:Ada Lovelace",
      linkedin_show_archive: () => null,
      sync_now: () => ["Ada Lovelace — LinkedIn archive: 3 new, 0 updated"],
      connection_details: () => [{ key: "linkedin:Ada Lovelace", paused: false, files, bytes: 2048, folders: ["/work/linkedin/Ada Lovelace"], problem: null }],
      linkedin_close: () => null,
    });
    expect(button("Continue").disabled).toBe(true);
    fireEvent.click(button("Open LinkedIn"));
    await screen.findByRole("button", { name: "I’ve signed in" });
    expect(count("linkedin_open")).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(4100));
    expect(count("linkedin_signed_in")).toBe(2);
    fireEvent.click(button("I’ve signed in"));
    await screen.findByText("Finish signing in in the LinkedIn window, then try again.");
    member = { name: "Ada Lovelace", public_id: "ada-l" };
    await act(() => vi.advanceTimersByTimeAsync(2100));
    await screen.findByText(/LinkedIn’s data archive/);
    const checks = count("linkedin_signed_in");
    await act(() => vi.advanceTimersByTimeAsync(4100));
    expect(count("linkedin_signed_in")).toBe(checks);

    const messages = screen.queryByRole("checkbox", { name: /Also bring in new messages/ });
    expect(!!messages).toBe(feature === "live");
    if (messages) fireEvent.click(messages);
    fireEvent.click(button("Continue"));
    fireEvent.click(await screen.findByRole("button", { name: "Connect" }));
    await screen.findByText(headline);
    expect(calls.find((call) => call.cmd === "connect_linkedin")?.args).toEqual({ vault: "work", live });
    expect(calls.find((call) => call.cmd === "sync_now")?.args).toEqual({ account: "linkedin:Ada Lovelace" });
    expect(screen.getByText(/^Ada Lovelace — LinkedIn archive: 3 new, 0 updated\s+Request the larger data archive/)).toBeTruthy();
    expect(spies.done).toHaveBeenCalled();

    fireEvent.click(button("Request LinkedIn archive"));
    await waitFor(() => expect(count("linkedin_show_archive")).toBe(2));
    fireEvent.click(button("Open in Drive"));
    expect(spies.openDrive).toHaveBeenCalledWith("/work/linkedin/Ada Lovelace");
    await waitFor(() => expect(count("linkedin_close")).toBe(1));
  });

  it("stops checking when a check fails, and shows why", async () => {
    fakeTimers();
    const { button, count } = wizard({ kind: "provider", provider: "linkedin" }, {
      linkedin_open: () => null,
      linkedin_signed_in: () => {
        throw new Error("LinkedIn's page answered something unexpected: not LinkedIn's page");
      },
    });
    fireEvent.click(button("Open LinkedIn"));
    await act(() => vi.advanceTimersByTimeAsync(2100));
    await screen.findByText("LinkedIn's page answered something unexpected: not LinkedIn's page");
    await act(() => vi.advanceTimersByTimeAsync(4100));
    expect(count("linkedin_signed_in")).toBe(1);
  });
});

describe("the vault picker", () => {
  it("chooses a vault made with New vault… in place of opening it, and stays open meanwhile", async () => {
    const { calls, spies, button, refreshed } = wizard({ kind: "browser", id: "firefox", name: "Firefox" }, {
      create_vault: () => "travel",
      link_browser: () => "/travel/browsers/firefox",
    });
    fireEvent.click(await screen.findByRole("button", { name: "Continue" }));
    expect(screen.getByRole("button", { name: "Personal", pressed: true })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Work", pressed: false })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "About me" })).toBeNull();

    fireEvent.click(button("New vault…"));
    await screen.findByRole("dialog", { name: "Add a vault" });
    fireEvent.click(within(screen.getByRole("dialog", { name: "Connect Firefox" })).getAllByRole("button", { name: "Close" })[0]);
    expect(spies.close).not.toHaveBeenCalled();
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Travel" } });
    fireEvent.click(button("Add vault"));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Add a vault" })).toBeNull());
    expect(calls.find((call) => call.cmd === "create_vault")?.args).toMatchObject({ name: "Travel" });
    expect(spies.refresh).toHaveBeenCalled();
    expect(spies.openDrive).not.toHaveBeenCalled();

    refreshed([...vaults, vault("travel", "Travel")]);
    expect(screen.getByRole("button", { name: "Travel", pressed: true })).toBeTruthy();
    fireEvent.click(button("Connect"));
    await screen.findByText("Linked. History and bookmarks are searched where they are; nothing was copied.");
    expect(calls.find((call) => call.cmd === "link_browser")?.args).toEqual({ browser: "firefox", vault: "travel" });
  });

  it("asks for a vault first when there is only the about-me one", async () => {
    const { button, refreshed } = wizard({ kind: "browser", id: "firefox", name: "Firefox" }, {});
    fireEvent.click(await screen.findByRole("button", { name: "Continue" }));
    expect(button("Connect").disabled).toBe(false);
    refreshed([vault("persona", "About me")]);
    expect(screen.getByText("Make a vault for it first, such as Personal or Work.")).toBeTruthy();
    expect(button("Connect").disabled).toBe(true);
    expect(button("New vault…")).toBeTruthy();
  });
});

describe("the Telegram step", () => {
  const type = (label: string, text: string) => fireEvent.change(screen.getByLabelText(label), { target: { value: text } });

  it("sets up the app, sends the code, asks for the two-step password with its hint, then moves on", async () => {
    const code = deferred<unknown>();
    let sends = 0;
    const { calls, button } = wizard({ kind: "provider", provider: "telegram" }, {
      google_status: () => status({ telegram_configured: false }),
      set_telegram_app: () => null,
      telegram_send_code: () => {
        if (sends++ === 0) throw new Error("Telegram didn't accept that phone number: PHONE_NUMBER_INVALID");
        return null;
      },
      telegram_code: () => code.promise,
      telegram_password: () => ({ password: false, hint: null }),
      telegram_cancel: () => null,
    });
    await screen.findByRole("button", { name: "https://my.telegram.org/apps" });
    expect(screen.getByText(/^Pemrik signs in like Telegram Desktop\./)).toBeTruthy();
    expect(screen.getByLabelText("api_hash").getAttribute("type")).toBe("password");
    expect(screen.getByPlaceholderText("+1 555 010 0100")).toBeTruthy();
    type("api_id", "12345");
    type("api_hash", " 0123456789abcdef0123456789abcdef ");
    type("Phone number", "+1 555 0");
    expect(button("Send code").disabled).toBe(true);
    type("Phone number", "+1 555 010 0100");
    fireEvent.click(button("Send code"));
    await screen.findByText("Telegram didn't accept that phone number: PHONE_NUMBER_INVALID");
    expect(screen.getByLabelText("Phone number")).toBeTruthy();
    fireEvent.click(button("Send code"));

    await screen.findByText("Telegram sent this to your Telegram app, or by text message.");
    expect(calls.filter((call) => call.cmd === "set_telegram_app").at(-1)?.args).toEqual({ apiId: 12345, apiHash: "0123456789abcdef0123456789abcdef" });
    expect(calls.filter((call) => call.cmd === "telegram_send_code").at(-1)?.args).toEqual({ phone: "+1 555 010 0100" });
    type("Code", "1234");
    expect(button("Sign in").disabled).toBe(true);
    type("Code", "12345");
    fireEvent.click(button("Sign in"));
    // While Telegram answers, the wizard's footer waits too.
    await waitFor(() => expect(button("Back").disabled).toBe(true));
    await act(async () => code.resolve({ password: true, hint: "the usual, with a 7" }));

    await screen.findByText("the usual, with a 7");
    expect((screen.getByLabelText("Two-step verification password") as HTMLInputElement).value).toBe("");
    expect(button("Sign in").disabled).toBe(true);
    type("Two-step verification password", "hunter2");
    fireEvent.click(button("Sign in"));
    await screen.findByText("Channels and public groups can be very large.");
    expect(calls.find((call) => call.cmd === "telegram_password")?.args).toEqual({ password: "hunter2" });
  });

  it("with its app set up asks only the phone, and a code without a password is enough", async () => {
    const { calls, button } = wizard({ kind: "provider", provider: "telegram" }, {
      telegram_send_code: () => null,
      telegram_code: () => ({ password: false, hint: null }),
    });
    await screen.findByLabelText("Phone number");
    type("Phone number", "+44 20 7946 0000");
    expect(button("Send code").disabled).toBe(false);
    expect(screen.queryByLabelText("api_id")).toBeNull();
    fireEvent.click(button("Send code"));
    await screen.findByLabelText("Code");
    type("Code", "54321");
    fireEvent.click(button("Sign in"));
    await screen.findByText("Channels and public groups can be very large.");
    expect(calls.some((call) => call.cmd === "set_telegram_app")).toBe(false);
  });
});

describe("the WhatsApp step", () => {
  const twoDaysAgo = () => new Date(Date.now() - 2 * 86_400_000).toISOString();

  it("finds old copied chats, connects them, and keeps them coming in when closed", async () => {
    const connecting = deferred<string>();
    const { calls, spies, button } = wizard({ kind: "provider", provider: "whatsapp" }, {
      whatsapp_status: () => ({ supported: true, installed: true, problem: null, found: { chats: 3, messages: 41, newest: twoDaysAgo() }, folder: "/home/ann/copied", chosen: true }),
      connect_whatsapp: () => connecting.promise,
      cancel_sign_in: () => null,
    });
    await screen.findByText(/^Found 3 chats with 41 messages, the newest from .+\. Continue to choose what comes in\.$/);
    expect(screen.getByText("/home/ann/copied")).toBeTruthy();
    expect(screen.getByText(/copy the folder of WhatsApp for Mac again/)).toBeTruthy();
    fireEvent.click(button("Continue"));
    await screen.findByText(/The copied chats hold the messages since/);
    // WhatsApp has no app here to open in the background, so nothing offers to.
    expect(screen.queryByRole("checkbox", { name: /in the background/ })).toBeNull();
    fireEvent.click(button("Continue"));
    fireEvent.click(await screen.findByRole("button", { name: "Connect" }));
    await screen.findByText("Bringing in your chats…");
    expect(calls.find((call) => call.cmd === "connect_whatsapp")?.args).toEqual({ vault: "personal", services: ["chats", "groups"] });
    // The background loop syncing another account says nothing here; WhatsApp's own progress does.
    await act(async () => deliver("sync-progress", JSON.stringify({ account: "ann", service: "github", phase: "repositories", done: 1, total: 9 })));
    expect(screen.getByText("Bringing in your chats…")).toBeTruthy();
    await act(async () => deliver("sync-progress", JSON.stringify({ account: "me", service: "whatsapp", phase: "chats", done: 1, total: 3 })));
    await screen.findByText("chats · 1 of 3");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("1");
    fireEvent.click(screen.getAllByRole("button", { name: "Close" }).at(-1)!);
    expect(spies.toast).toHaveBeenCalledWith("WhatsApp keeps coming in. You can follow it in Connections.");
    expect(spies.close).toHaveBeenCalled();
  });

  it("remembers the chosen folder, then looks again and is ready", async () => {
    let chosen: string | null = null;
    const { calls, button } = wizard({ kind: "provider", provider: "whatsapp" }, {
      whatsapp_status: () =>
        chosen
          ? { supported: true, installed: true, problem: null, found: { chats: 2, messages: 5, newest: null }, folder: chosen, chosen: true }
          : { supported: false, installed: false, problem: null, found: null, folder: "/home/ann/Library/Group Containers/group.net.whatsapp.WhatsApp.shared", chosen: false },
      pick_folder: () => "/home/ann/Copied chats",
      set_whatsapp_folder: (args) => { chosen = (args as { folder: string }).folder; return null; },
    });
    await screen.findByText(/^Copy the folder group\.net\.whatsapp\.WhatsApp\.shared of a WhatsApp for Mac/);
    expect(screen.getByText("Nothing chosen")).toBeTruthy();
    expect(button("Continue").disabled).toBe(true);
    expect(screen.queryByRole("button", { name: /Get WhatsApp/ })).toBeNull();
    fireEvent.click(button("Choose folder…"));
    await screen.findByText("Found 2 chats with 5 messages. Continue to choose what comes in.");
    expect(calls.find((call) => call.cmd === "pick_folder")?.args).toEqual({ title: "Choose the copied WhatsApp for Mac folder" });
    expect(calls.find((call) => call.cmd === "set_whatsapp_folder")?.args).toEqual({ folder: "/home/ann/Copied chats" });
    expect(screen.getByText("/home/ann/Copied chats")).toBeTruthy();
    expect(button("Continue").disabled).toBe(false);
  });

  it.each<[string, Handler, string]>([
    ["nothing here", () => ({ supported: false, installed: false, problem: null, found: null, folder: null, chosen: false }), "Copy the folder group.net.whatsapp.WhatsApp.shared of a WhatsApp for Mac linked to your phone, then choose it here."],
    ["a failed look", () => { throw new Error("WhatsApp's chats can't be read: disk I/O error"); }, "WhatsApp's chats can't be read: disk I/O error"],
  ])("with %s stays not ready and offers an exported chat", async (_, answer, text) => {
    const { button } = wizard({ kind: "provider", provider: "whatsapp" }, { whatsapp_status: answer });
    await screen.findByText(text);
    expect(button("Continue").disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Check again" })).toBeNull();
    fireEvent.click(button("Import an exported chat"));
    await screen.findByText("Your chats.");
    expect(screen.getByText("Nothing chosen")).toBeTruthy();
    fireEvent.click(button("Sync chats copied from WhatsApp for Mac instead"));
    await screen.findByText("Or import an exported chat");
  });
});

describe("an import", () => {
  const chatgptRow: Connector = {
    ...whatsappRow, id: "chatgpt", name: "ChatGPT", category: "ai", service: "chatgpt", brings: "Every conversation.",
    steps: ["Export your data.", "Pick the .zip."], url: "https://chatgpt.com/#settings/DataControls", accepts: ["zip", "json"],
    live: null, unit: ["conversation", "conversations"], accounts: [["personal", "me"]],
  };

  it("picks the export in the row's dialog, follows its progress and ends on its headline", async () => {
    const importing = deferred<unknown>();
    const { calls, spies, button } = wizard({ kind: "row", row: chatgptRow }, {
      pick_export: () => "/home/ann/Downloads/chatgpt.zip",
      import_data: () => importing.promise,
      list: ({ path }) => {
        if (path !== "/work/chatgpt") throw new Error(`${path} isn't in the drive`);
        return [];
      },
    });
    expect(screen.getByRole("dialog", { name: "Connect ChatGPT" })).toBeTruthy();
    expect(screen.getByText("Already imported: me (Personal). A newer export updates it.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Sign in for live access instead" })).toBeNull();
    expect(button("Continue").disabled).toBe(true);
    fireEvent.click(button("File…"));
    await screen.findByText("/home/ann/Downloads/chatgpt.zip");
    expect(calls.find((call) => call.cmd === "pick_export")?.args).toEqual({ name: "ChatGPT", extensions: ["zip", "json"] });
    fireEvent.change(screen.getByLabelText(/Which account is this/), { target: { value: "  ann  " } });
    fireEvent.click(button("Continue"));
    fireEvent.click(await screen.findByRole("button", { name: "Work", pressed: false }));
    fireEvent.click(button("Connect"));
    await screen.findByText("Reading your export… large ones can take a few minutes.");
    expect(calls.find((call) => call.cmd === "import_data")?.args).toEqual({ connector: "chatgpt", source: "/home/ann/Downloads/chatgpt.zip", vault: "work", account: "ann" });
    await act(async () => deliver("sync-progress", JSON.stringify({ account: "  ann  ", service: "chatgpt", phase: "Reading ChatGPT export", done: 0, total: 0 })));
    await screen.findByText("Reading ChatGPT export");
    await act(async () => importing.resolve({ summary: "1 conversation added, 0 updated, 0 already up to date.", report: { added: 1, bytes_written: 2048 } }));
    await screen.findByText("1 conversation added · 2.0 KB written → Work");
    fireEvent.click(button("Open in Drive"));
    expect(spies.openDrive).toHaveBeenCalledWith("/work/chatgpt");
  });

  it("shows the importer's sentence and goes back to the vault", async () => {
    const { button } = wizard({ kind: "row", row: chatgptRow }, {
      pick_export: () => "/home/ann/letter.pdf",
      import_data: () => {
        throw new Error("this isn't a ChatGPT export");
      },
    });
    fireEvent.click(button("File…"));
    await screen.findByText("/home/ann/letter.pdf");
    fireEvent.click(button("Continue"));
    fireEvent.click(await screen.findByRole("button", { name: "Connect" }));
    expect((await screen.findByRole("alert")).textContent).toBe("this isn't a ChatGPT export");
    expect(screen.getByText("Choose where ChatGPT belongs.")).toBeTruthy();
  });

  it("names a folder in lower case and offers to keep it in place", async () => {
    const folderRow: Connector = { ...chatgptRow, id: "folder", name: "A folder on this computer", service: "local", accepts: [], accounts: [] };
    const { button, calls } = wizard({ kind: "row", row: folderRow }, { pick_folder: () => "/home/ann/Projects", link_folder: () => "/personal/Projects" });
    expect(screen.getByRole("dialog", { name: "Connect a folder on this computer" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "File…" })).toBeNull();
    expect((screen.getByRole("radio", { name: "Keep it where it is — searched in place" }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(button("Folder…"));
    await screen.findByText("/home/ann/Projects");
    expect(calls.find((call) => call.cmd === "pick_folder")?.args).toEqual({ title: null });
    fireEvent.click(button("Continue"));
    await screen.findByText("Choose where a folder on this computer belongs.");
  });

  // A health export is a folder too: its dialog is titled for the row, and the headline
  // counts the days read, not the month files written.
  it("titles an export's folder dialog for its row and counts a health import's days", async () => {
    const samsungRow: Connector = { ...chatgptRow, id: "samsung-health", name: "Samsung Health", service: "samsung-health", unit: ["day", "days"], accepts: ["zip"], accounts: [] };
    const { button, calls } = wizard({ kind: "row", row: samsungRow }, {
      pick_folder: () => "/home/ann/samsunghealth_ann",
      import_data: () => ({ summary: "2 files added, 0 updated, 0 already up to date.", report: { added: 2, bytes_written: 2048, read: 3 } }),
      list: () => [],
    });
    fireEvent.click(button("Folder…"));
    await screen.findByText("/home/ann/samsunghealth_ann");
    expect(calls.find((call) => call.cmd === "pick_folder")?.args).toEqual({ title: "Choose your Samsung Health export" });
    fireEvent.click(button("Continue"));
    fireEvent.click(await screen.findByRole("button", { name: "Connect" }));
    await screen.findByText(/^3 days added · 2\.0 KB written → /);
  });
});
