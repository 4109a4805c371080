// The gate screens through the frame, against a stand-in bridge: first run, the cloud
// set-up form, the locked drive, the drive error and the account form.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { App } from "./App";
import { driveStatus, fakeBridge, type Handler } from "../testing/fakeBridge";
import { deliver } from "../bridge/ipc";
import { accountReady, type AccountMode } from "../gates/AccountScreen";
import { formReady, startForm } from "../shared/cloud/cloudForm";
import { shortHome } from "../gates/FirstRun";

const noService = { available: false, user: null };
const app = { vault_details: () => [], reading_status: () => ({ settings: { whole_computer: false } }) };

function firstRun(extra: Record<string, Handler> = {}) {
  let exists = false;
  const calls = fakeBridge({
    drive_status: () => driveStatus({ exists }),
    account_status: () => noService,
    create_drive: () => {
      exists = true;
      return null;
    },
    ...app,
    ...extra,
  });
  render(<App />);
  return calls;
}

describe("first run", () => {
  it("creates the drive with the untouched choices: no whole computer, photo search on", async () => {
    const calls = firstRun();
    fireEvent.click(await screen.findByRole("button", { name: "Create my drive" }));
    expect(await screen.findByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    expect(calls.find((c) => c.cmd === "create_drive")?.args).toEqual({ wholeComputer: false, photos: true });
  });

  it("sends the whole-computer choice with the photo box as left, and a failure keeps the screen", async () => {
    const calls = firstRun({
      create_drive: () => {
        throw "An encrypted drive is here — unlock it instead of creating a new one.";
      },
    });
    fireEvent.click(await screen.findByRole("radio", { name: /whole/ }));
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Create my drive" }));
    expect(await screen.findByText("An encrypted drive is here — unlock it instead of creating a new one.")).toBeTruthy();
    expect(calls.find((c) => c.cmd === "create_drive")?.args).toEqual({ wholeComputer: true, photos: false });
    await waitFor(() => expect(screen.getByRole("button", { name: "Create my drive" }).hasAttribute("disabled")).toBe(false));
  });

  it.each([
    ["/home/someone/Pemrik", "~/Pemrik"],
    ["/home/someone", "~"],
    ["/homework/Pemrik", "/homework/Pemrik"],
    ["/media/disk/Pemrik", "/media/disk/Pemrik"],
  ])("shows %s as %s", (path, shown) => expect(shortHome(path)).toBe(shown));
});

describe("set up from the cloud", () => {
  const id = "0123456789abcdefABCDEF0123456789";
  const ready = { ...startForm("My new computer"), driveId: id, code: "c0de" };
  it.each([
    ["a 32-digit id, either case", ready, true],
    ["31 digits", { ...ready, driveId: id.slice(1) }, false],
    ["33 digits", { ...ready, driveId: id + "0" }, false],
    ["a letter beyond f", { ...ready, driveId: "g" + id.slice(1) }, false],
    ["a blank code", { ...ready, code: "  " }, false],
    ["a blank name", { ...ready, deviceName: " " }, false],
    ["a bucket without its secret", { ...ready, provider: "s3" as const, endpoint: "https://s3", bucket: "b", accessKey: "k" }, false],
    ["a filled bucket", { ...ready, provider: "s3" as const, endpoint: "https://s3", bucket: "b", accessKey: "k", secret: "s" }, true],
  ])("%s", (_, form, expected) => expect(formReady(form)).toBe(expected));

  it("trims a pasted id, empties the code when the way to unlock changes, and stays open on failure", async () => {
    const calls = firstRun({
      setup_cloud: () => {
        throw "Enter the 32-character cloud drive id from the other computer.";
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: /from the cloud…$/ }));
    const setUp = () => screen.getByRole("button", { name: /^Set up this \w+$/ });
    fireEvent.change(screen.getByLabelText("Cloud drive id"), { target: { value: `  ${id} ` } });
    expect((screen.getByLabelText("Cloud drive id") as HTMLInputElement).value).toBe(id);
    fireEvent.change(screen.getByLabelText("Pairing code (32 hex characters)"), { target: { value: "c0de" } });
    expect(setUp().hasAttribute("disabled")).toBe(false);
    fireEvent.click(screen.getByRole("radio", { name: "Recovery key" }));
    expect((screen.getByLabelText("Recovery key") as HTMLInputElement).value).toBe("");
    expect(setUp().hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByLabelText("Recovery key"), { target: { value: "ABCD-EFGH" } });
    fireEvent.click(setUp());
    expect(await screen.findByText("Enter the 32-character cloud drive id from the other computer.")).toBeTruthy();
    expect(screen.getByRole("dialog")).toBeTruthy();
    const sent = calls.find((c) => c.cmd === "setup_cloud")!.args;
    expect(sent).toMatchObject({ code: "ABCD-EFGH", recovery: true, welcome: true, choice: { settings: { provider: "stand-in", drive_id: id } } });
  });
});

describe("locked drive and drive error", () => {
  it("no-key: Unlock waits for a key, sends it as typed, and a wrong key keeps the screen and the text", async () => {
    let locked: string | null = "no-key";
    const calls = fakeBridge({
      drive_status: () => driveStatus({ locked, exists: locked === null }),
      account_status: () => noService,
      unlock_drive: ({ recoveryKey }) => {
        if (recoveryKey !== " RIGHT-KEY") throw "that key doesn't unlock the drive";
        locked = null;
        return null;
      },
      ...app,
    });
    render(<App />);
    const unlock = await screen.findByRole("button", { name: "Unlock" });
    expect(screen.queryByText(/Nothing in it can be read/)).toBeNull();
    const field = screen.getByLabelText("Recovery key") as HTMLInputElement;
    expect(unlock.hasAttribute("disabled")).toBe(true);
    fireEvent.change(field, { target: { value: "   " } });
    expect(unlock.hasAttribute("disabled")).toBe(true);
    fireEvent.change(field, { target: { value: "WRONG" } });
    fireEvent.click(unlock);
    expect(await screen.findByText("that key doesn't unlock the drive")).toBeTruthy();
    expect(field.value).toBe("WRONG");
    fireEvent.change(field, { target: { value: " RIGHT-KEY" } });
    fireEvent.click(unlock);
    expect(await screen.findByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    expect(calls.filter((c) => c.cmd === "unlock_drive").map((c) => c.args.recoveryKey)).toEqual(["WRONG", " RIGHT-KEY"]);
  });

  it("you: an Unlock the keyring refuses keeps the drive locked and then asks for the recovery key", async () => {
    let locked: string | null = "you";
    const calls = fakeBridge({
      drive_status: () => driveStatus({ locked, exists: locked === null }),
      account_status: () => noService,
      unlock_drive: ({ recoveryKey }) => {
        if (recoveryKey === null) throw "keyring: Cannot unlock the keyring: the prompt was dismissed";
        locked = null;
        return null;
      },
      ...app,
    });
    render(<App />);
    expect(await screen.findByText(/Nothing in it can be read/)).toBeTruthy();
    expect(screen.queryByLabelText("Recovery key")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    expect(await screen.findByText("keyring: Cannot unlock the keyring: the prompt was dismissed")).toBeTruthy();
    const field = (await screen.findByLabelText("Recovery key")) as HTMLInputElement;
    expect(screen.getByText(/This computer's keyring didn't open it\. Enter the recovery key/)).toBeTruthy();
    fireEvent.change(field, { target: { value: "RIGHT-KEY" } });
    fireEvent.click(screen.getByRole("button", { name: "Unlock" }));
    expect(await screen.findByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    expect(calls.filter((c) => c.cmd === "unlock_drive").map((c) => c.args.recoveryKey)).toEqual([null, "RIGHT-KEY"]);
    // The first try's failure goes with the locked screen: the drive is open now.
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Enter in the key's field unlocks as the button does, only once something is typed; a key the keyring didn't keep is a notice", async () => {
    let locked: string | null = "no-key";
    const notice = "Your drive is open, but its key couldn't be kept in this computer's keyring (keyring: locked), so the next unlock asks for the recovery key again.";
    const calls = fakeBridge({
      drive_status: () => driveStatus({ locked, exists: locked === null }),
      account_status: () => noService,
      unlock_drive: () => {
        locked = null;
        return null;
      },
      ...app,
    });
    render(<App />);
    const field = (await screen.findByLabelText("Recovery key")) as HTMLInputElement;
    fireEvent.keyDown(field, { key: "Enter" });
    fireEvent.change(field, { target: { value: "  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(calls.filter((c) => c.cmd === "unlock_drive")).toEqual([]);
    fireEvent.change(field, { target: { value: "RIGHT-KEY" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(await screen.findByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    expect(calls.filter((c) => c.cmd === "unlock_drive").map((c) => c.args.recoveryKey)).toEqual(["RIGHT-KEY"]);
    // The keyring answers later, on the drive's screens: a notice, not an error.
    expect(screen.queryByRole("status")).toBeNull();
    act(() => deliver("drive-key-not-kept", JSON.stringify(notice)));
    expect(screen.getByRole("status").textContent).toBe(notice);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a drive error shows the new sentence when the retry fails too", async () => {
    let reply = "first failure";
    fakeBridge({
      drive_status: () => {
        throw reply;
      },
      account_status: () => noService,
    });
    render(<App />);
    expect(await screen.findByRole("heading", { name: "Your drive couldn't be opened" })).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("first failure");
    reply = "second failure";
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("second failure"));
  });
});

describe("account", () => {
  const filled = { name: "Ann", email: "ann@example.com", password: "12345678" };
  it.each<[string, AccountMode, Partial<typeof filled>, boolean]>([
    ["sign up, all filled", "sign-up", {}, true],
    ["sign up, 7-character password", "sign-up", { password: "1234567" }, false],
    ["log in, 7-character password", "log-in", { password: "1234567" }, false],
    ["sign up, blank name", "sign-up", { name: "  " }, false],
    ["log in, no name needed", "log-in", { name: "" }, true],
    ["blank e-mail", "log-in", { email: " " }, false],
    ["eight spaces count as a password", "log-in", { password: "        " }, true],
  ])("%s", (_, mode, change, ready) => expect(accountReady(mode, { ...filled, ...change })).toBe(ready));

  it("shows the service's message, clears it on switching tabs keeping the e-mail, and signs up into the app", async () => {
    let user: unknown = null;
    const calls = fakeBridge({
      drive_status: () => driveStatus(),
      account_status: () => ({ available: true, user }),
      account_sign_in: () => {
        throw "Invalid email or password";
      },
      account_sign_up: ({ name, email }) => (user = { id: "1", name, email }),
      ...app,
    });
    render(<App />);
    expect(await screen.findByText("At least 8 characters.")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Log in" }));
    expect(screen.queryByText("At least 8 characters.")).toBeNull();
    expect(screen.queryByLabelText("Name")).toBeNull();
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ann@example.com" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "12345678" } });
    fireEvent.click(screen.getByRole("button", { name: "Log in" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Invalid email or password");
    fireEvent.click(screen.getByRole("tab", { name: "Sign up" }));
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByLabelText("Email") as HTMLInputElement).value).toBe("ann@example.com");
    const create = screen.getByRole("button", { name: "Create account" });
    expect(create.hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Ann" } });
    await act(async () => fireEvent.click(create));
    expect(await screen.findByRole("navigation", { name: "Sidebar" })).toBeTruthy();
    expect(calls.find((c) => c.cmd === "account_sign_up")?.args).toEqual({ name: "Ann", email: "ann@example.com", password: "12345678" });
  });
});

