// The Settings account section inside the whole front end, against a stand-in bridge.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { App } from "./App";
import { answersReplies, peopleReplies, driveStatus, fakeBridge, storageReplies, type Handler } from "../testing/fakeBridge";
import { signedInAs } from "../screens/settings/AccountSection";

function openSettings(handlers: Record<string, Handler>) {
  const calls = fakeBridge({ drive_status: () => driveStatus(), vault_details: () => [], reading_status: () => null, ...answersReplies, ...peopleReplies, ...storageReplies, ...handlers });
  render(<App />);
  return calls;
}

async function goToSettings() {
  fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
  await screen.findByRole("heading", { name: "Where your drive lives" });
}

describe("Settings account section", () => {
  it("says who is logged in, with the e-mail only after a name", () => {
    expect(signedInAs({ id: "u1", name: "Ann", email: "ann@example.com" })).toBe("Logged in as Ann · ann@example.com");
    expect(signedInAs({ id: "u1", name: "", email: "ann@example.com" })).toBe("Logged in as ann@example.com");
  });

  it("logging out refreshes the front end, which brings the account screen back", async () => {
    let user: unknown = { name: "Ann", email: "ann@example.com" };
    const calls = openSettings({
      account_status: () => ({ available: true, user }),
      account_sign_out: () => {
        user = null;
        return null;
      },
    });
    await goToSettings();
    const section = await screen.findByRole("region", { name: "Pemrik account" });
    expect(within(section).getByText("Logged in as Ann · ann@example.com")).toBeTruthy();
    fireEvent.click(within(section).getByRole("button", { name: "Log out" }));
    expect(await screen.findByRole("button", { name: "Create account" })).toBeTruthy();
    expect(calls.filter((c) => c.cmd === "account_sign_out")).toHaveLength(1);
  });

  it("a failed log-out is an error notice and the button works again", async () => {
    openSettings({
      account_status: () => ({ available: true, user: { name: "", email: "ann@example.com" } }),
      account_sign_out: () => {
        throw "keyring: the Secret Service isn't running";
      },
    });
    await goToSettings();
    const button = await screen.findByRole("button", { name: "Log out" });
    fireEvent.click(button);
    expect((await screen.findByRole("alert")).textContent).toContain("keyring: the Secret Service isn't running");
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
  });

  it("a build without an accounts address shows the section as not set up, with no error notice", async () => {
    openSettings({ account_status: () => ({ available: false, user: null, set_up: false }) });
    await goToSettings();
    const section = await screen.findByRole("region", { name: "Pemrik account" });
    expect(within(section).getByText(/Not set up in this build of Pemrik/)).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows nothing while nobody is signed in", async () => {
    openSettings({ account_status: () => ({ available: false, user: null }) });
    await goToSettings();
    expect(screen.queryByRole("region", { name: "Pemrik account" })).toBeNull();
  });

  it("a failed status read is an error notice", async () => {
    openSettings({
      account_status: () => {
        throw "couldn't reach Pemrik accounts — check your connection";
      },
    });
    await goToSettings();
    expect((await screen.findByRole("alert")).textContent).toContain("couldn't reach Pemrik accounts — check your connection");
    expect(screen.queryByRole("region", { name: "Pemrik account" })).toBeNull();
  });
});
