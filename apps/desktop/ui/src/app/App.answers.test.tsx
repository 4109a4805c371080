// The Settings "Answers" section inside the whole front end, against a stand-in bridge: what
// it shows for each state the replies describe, and the dialogs that add a service, a key
// and a model.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { App } from "./App";
import { aiStatusReply, answersReplies, deferred, peopleReplies, driveStatus, fakeBridge, modelListReply, type Handler } from "../testing/fakeBridge";

async function openSettings(handlers: Record<string, Handler>) {
  const calls = fakeBridge({ drive_status: () => driveStatus(), vault_details: () => [], reading_status: () => null, account_status: () => ({ available: false, user: null }), ...answersReplies, ...peopleReplies, ...handlers });
  render(<App />);
  fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
  return calls;
}
const answers = () => screen.findByRole("region", { name: "Answers" });

describe("Answers section", () => {
  it("shows nothing before the AI status arrives", async () => {
    const status = deferred<unknown>();
    await openSettings({ ai_status: () => status.promise });
    await screen.findByRole("region", { name: "Recordings" });
    expect(screen.queryByRole("region", { name: "Answers" })).toBeNull();
    status.resolve(aiStatusReply());
    expect(await answers()).toBeTruthy();
  });

  it("an account without plan use keeps the ChatGPT radio off and offers to allow it", async () => {
    await openSettings({ ai_status: () => aiStatusReply({ chatgpt: { signed_in: true, email: "ann@example.com", plan: false } }) });
    const section = await answers();
    expect((within(section).getByRole("radio", { name: "Answer with ChatGPT" }) as HTMLInputElement).disabled).toBe(true);
    expect(within(section).getByText("Signed in as ann@example.com · this account's plan can't be used here")).toBeTruthy();
    expect(within(section).getByRole("button", { name: "Allow plan use" })).toBeTruthy();
  });

  it("a local server that isn't running says so and can't take a model yet", async () => {
    const list = modelListReply();
    await openSettings({
      ai_status: () => aiStatusReply({ provider: "compatible", compatible_model: "lmstudio:qwen" }),
      list_models: () => list,
    });
    const row = await within(await answers()).findByRole("group", { name: "LM Studio service" });
    expect(within(row).getByText("Not running")).toBeTruthy();
    const add = within(row).getByRole("button", { name: "Add a model" }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    expect(add.title).toBe("Start LM Studio first");
  });

  it("names a new service by its proposal, refuses a taken or empty one, and adds it", async () => {
    const calls = await openSettings({ set_endpoint_url: () => null, set_endpoint_key: () => null, service_models: () => [] });
    fireEvent.click(await within(await answers()).findByRole("button", { name: "Another service" }));
    const dialog = await screen.findByRole("dialog", { name: "Add an AI service" });
    const name = within(dialog).getByLabelText("Name");
    const add = within(dialog).getByRole("button", { name: "Add" }) as HTMLButtonElement;
    fireEvent.change(within(dialog).getByLabelText("Address"), { target: { value: "http://localhost:8080/v1" } });
    fireEvent.change(name, { target: { value: "Groq" } });
    expect(within(dialog).getByText("You already have a service with this name.")).toBeTruthy();
    expect(add.disabled).toBe(true);
    fireEvent.change(name, { target: { value: "!!!" } });
    expect(add.disabled).toBe(true);
    fireEvent.change(name, { target: { value: "My Service!" } });
    expect(within(dialog).getByText("Saved as “my-service”.")).toBeTruthy();
    fireEvent.click(add);
    expect(await screen.findByRole("dialog", { name: "Choose a model on my-service" })).toBeTruthy();
    expect(calls.find((c) => c.cmd === "set_endpoint_url")?.args).toEqual({ name: "my-service", url: "http://localhost:8080/v1" });
    expect(calls.some((c) => c.cmd === "set_endpoint_key")).toBe(false);
  });

  it("saving a key for a service without models opens its model dialog, which shows 60 of 500", async () => {
    const offered = Array.from({ length: 500 }, (_, i) => ({ id: `m-${i}`, name: `Model ${i}`, context_window: i === 0 ? 1_050_000 : null, tools: i === 0 ? false : null }));
    const calls = await openSettings({ set_endpoint_key: () => null, service_models: () => offered, add_custom_model: () => "groq:m-0", set_default_model: () => null });
    fireEvent.click(await within(await answers()).findByRole("button", { name: "Groq" }));
    const keyDialog = await screen.findByRole("dialog", { name: "Groq key" });
    fireEvent.change(within(keyDialog).getByLabelText("API key"), { target: { value: " gsk-1 " } });
    fireEvent.click(within(keyDialog).getByRole("button", { name: "Save" }));
    const dialog = await screen.findByRole("dialog", { name: "Choose a model on Groq" });
    expect(calls.find((c) => c.cmd === "set_endpoint_key")?.args).toEqual({ name: "groq", key: " gsk-1 " });
    expect(await within(dialog).findByText("Showing the first 60 of 500. Type to narrow it down.")).toBeTruthy();
    expect(within(dialog).getByText("1.1M tokens · can't search your drive")).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("Find a model"), { target: { value: "nothing like it" } });
    expect(within(dialog).getByText("No model matches “nothing like it”.")).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("Find a model"), { target: { value: "model 0" } });
    fireEvent.click(within(dialog).getByRole("button", { name: /^Model 0/ }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls.find((c) => c.cmd === "add_custom_model")?.args).toEqual({ endpoint: "groq", model: "m-0", name: "Model 0", contextWindow: 1_050_000, tools: false });
    expect(calls.find((c) => c.cmd === "set_default_model")?.args).toEqual({ id: "groq:m-0" });
    expect(await screen.findByText("Answers now use Model 0")).toBeTruthy();
  });
});

describe("Answers section's sign-ins", () => {
  it("Claude Code: not installed offers the product page; Check again reads afresh and shows the plan", async () => {
    let status: Record<string, unknown> = { installed: false, version: null, signed_in: false, email: null, plan: null, method: null };
    const calls = await openSettings({ claude_code_status: () => status, claude_code_sign_in: () => null });
    const section = await answers();
    expect(await within(section).findByText(/Claude Code isn't installed on this computer/)).toBeTruthy();
    fireEvent.click(within(section).getByRole("button", { name: "Get Claude Code" }));
    await waitFor(() => expect(calls.some((c) => c.cmd === "claude_code_sign_in")).toBe(true));
    status = { installed: true, version: "2.1.0", signed_in: true, email: null, plan: "pro", method: "claude.ai" };
    fireEvent.click(within(section).getByRole("button", { name: "Check again" }));
    expect(await within(section).findByText("Claude Code is signed in as your account · Pro plan")).toBeTruthy();
    expect((within(section).getByRole("radio", { name: "Answer with your Claude plan" }) as HTMLInputElement).disabled).toBe(false);
  });

  it("ChatGPT: the sign-in says whether the plan can answer", async () => {
    let signedIn = false;
    await openSettings({
      ai_status: () => aiStatusReply(signedIn ? { provider: "chatgpt", chatgpt: { signed_in: true, email: null, plan: true } } : {}),
      chatgpt_sign_in: () => {
        signedIn = true;
        return { signed_in: true, email: null, plan: true };
      },
      chatgpt_models: () => [["gpt-5.5", "GPT-5.5"]],
    });
    const button = within(await answers()).getByRole("button", { name: "Continue with ChatGPT" });
    // the dark button carries the ChatGPT knot, drawn in white
    const knot = [...button.querySelectorAll("svg ellipse")];
    expect(knot.length).toBeGreaterThanOrEqual(3);
    expect(knot.every((ring) => ring.getAttribute("stroke") === "#fff")).toBe(true);
    fireEvent.click(button);
    expect(await screen.findByText("Signed in — answers now use your ChatGPT plan")).toBeTruthy();
    expect(await screen.findByText("Signed in as your ChatGPT account · Using ChatGPT plan")).toBeTruthy();
    expect(screen.getByRole("button", { name: "GPT-5.5" })).toBeTruthy();
  });
});

describe("Recordings section", () => {
  it("names the packages to install while a recording waits", async () => {
    await openSettings({ speech_status: () => ({ allowed: false, can_ask: false, undecided: false, waiting: true }) });
    const section = await screen.findByRole("region", { name: "Recordings" });
    expect(within(section).getByText("Recordings aren't transcribed")).toBeTruthy();
    expect(within(section).getByText("To transcribe recordings, install the pocketsphinx and pocketsphinx-en-us packages.")).toBeTruthy();
  });
});
