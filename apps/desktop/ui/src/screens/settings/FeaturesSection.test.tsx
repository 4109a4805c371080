// The Settings section "Features" against a stand-in bridge: one control per kind of switch,
// a change that holds every control until its reply, and the notices it shows.
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { FeatureSetting } from "../../bridge/commands";
import { deliver } from "../../bridge/ipc";
import { deferred, fakeBridge, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { FeaturesSection } from "./FeaturesSection";

const setting = (name: string, value: string, choices: string[], extra: Partial<FeatureSetting> = {}): FeatureSetting => ({
  name,
  default: choices[1] ?? "",
  choices,
  about: `About ${name}.`,
  value,
  source: "default",
  ...extra,
});
const switches = (faceSearch = "off") => [
  setting("face_search", faceSearch, ["on", "off"]),
  setting("photo_search", "on", ["on", "off"], { source: "environment" }),
  setting("web_access", "ngrok", ["ngrok", "relay", "off"]),
  setting("relay_url", "relay.example.org:7000", [], { source: "settings" }),
];

function open(handlers: Record<string, Handler>) {
  const calls = fakeBridge(handlers);
  const context = renderWithContext((ctx) => <FeaturesSection ctx={ctx} />);
  return { calls, ...context };
}

const changes = (calls: { cmd: string; args: Record<string, unknown> }[]) => calls.filter((call) => call.cmd === "set_feature").map((call) => call.args);
const controls = () => [
  ...screen.getAllByRole("switch"),
  ...screen.getAllByRole("button", { name: /^(ngrok|relay|off|Save)$/ }),
  screen.getByLabelText("Relay url"),
] as (HTMLButtonElement | HTMLInputElement)[];

describe("Features section", () => {
  it("shows each switch with its control; a change holds every control, then shows the reply and refreshes", async () => {
    let current = switches();
    const reply = deferred<FeatureSetting[]>();
    const { calls, refresh } = open({ list_features: () => current, set_feature: ({ name }) => (name === "face_search" ? reply.promise : current) });
    await screen.findByText("Face search");
    expect(screen.getByText("Set for now by PEMRIK_FEATURE_PHOTO_SEARCH.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "ngrok" }).getAttribute("aria-pressed")).toBe("true");
    expect((screen.getByLabelText("Relay url") as HTMLInputElement).value).toBe("relay.example.org:7000");

    fireEvent.click(screen.getByRole("switch", { name: "Face search" }));
    await waitFor(() => expect(controls().every((control) => control.disabled)).toBe(true));
    current = switches("on");
    reply.resolve(current);
    await waitFor(() => expect(screen.getByRole("switch", { name: "Face search" }).getAttribute("aria-checked")).toBe("true"));
    expect(controls().filter((control) => control.disabled).map((control) => control.textContent)).toEqual(["Save"]);
    expect(changes(calls)).toEqual([{ name: "face_search", value: "on" }]);
    expect(refresh).toHaveBeenCalled();

    // A switch held by the environment keeps its value whatever the settings say.
    fireEvent.click(screen.getByRole("switch", { name: "Photo search" }));
    await waitFor(() => expect(changes(calls)).toHaveLength(2));
    expect(changes(calls)[1]).toEqual({ name: "photo_search", value: "off" });
    await waitFor(() => expect(screen.getByRole("switch", { name: "Photo search" }).getAttribute("aria-checked")).toBe("true"));
  });

  it("the relay address is saved only once changed, and an empty text goes back to the default", async () => {
    const { calls } = open({ list_features: () => switches(), set_feature: () => switches() });
    const field = (await screen.findByLabelText("Relay url")) as HTMLInputElement;
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "" } });
    expect(save.disabled).toBe(false);
    fireEvent.click(save);
    await waitFor(() => expect(changes(calls)).toEqual([{ name: "relay_url", value: "" }]));
  });

  it("a refused change and a failed photo catch-up are error notices; a finished one is a notice", async () => {
    const { toast, error } = open({
      list_features: () => switches(),
      set_feature: () => {
        throw "invalid settings: face_search takes on or off";
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "relay" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("invalid settings: face_search takes on or off"));
    act(() => deliver("photos-done", JSON.stringify({ ok: true, message: "Photo search is ready: indexed 3 photos." })));
    act(() => deliver("photos-done", JSON.stringify({ ok: false, message: "Couldn't get photo search ready: no space left" })));
    expect(toast).toHaveBeenCalledWith("Photo search is ready: indexed 3 photos.");
    expect(error).toHaveBeenCalledWith("Couldn't get photo search ready: no space left");
  });

  it("is not shown when the switches can't be read", async () => {
    const { calls } = open({
      list_features: () => {
        throw "the settings file is damaged";
      },
    });
    await waitFor(() => expect(calls).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByText("Features")).toBeNull();
  });
});
