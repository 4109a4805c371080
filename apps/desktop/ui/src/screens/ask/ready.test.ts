import { describe, expect, it } from "vitest";
import type { AiStatus } from "../../bridge/commands";
import { aiReady, planLine } from "./ready";

const status = (over: Partial<AiStatus>): AiStatus => ({
  provider: "anthropic",
  claude_code_model: null,
  has_key: false,
  model: "claude-sonnet",
  models: [],
  chatgpt: { signed_in: false, email: null, plan: false },
  chatgpt_model: null,
  chatgpt_model_name: null,
  compatible_model: null,
  manage_usage_url: "https://chatgpt.com/codex/settings/usage",
  ...over,
});

describe("aiReady", () => {
  it.each([
    ["unknown", null, null],
    ["a key", status({ has_key: true }), true],
    ["no key", status({}), false],
    ["the plan signed in, no key", status({ provider: "chatgpt", chatgpt: { signed_in: true, email: "a@b", plan: true } }), true],
    ["the plan signed out, a key", status({ provider: "chatgpt", has_key: true }), false],
    ["a service that needs nothing", status({ provider: "compatible", has_key: true }), true],
  ])("%s", (_, given, ready) => {
    expect(aiReady(given)).toBe(ready);
  });
});

describe("planLine", () => {
  it("names the plan's model when known", () => {
    expect(planLine(status({ provider: "chatgpt", chatgpt_model_name: "GPT-5" }))).toBe("Using ChatGPT plan · GPT-5 ·");
    expect(planLine(status({ provider: "chatgpt" }))).toBe("Using ChatGPT plan ·");
  });
});
