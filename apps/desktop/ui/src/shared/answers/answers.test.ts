import { describe, expect, it } from "vitest";
import type { AvailableModel, EndpointStatus, ModelList } from "../../bridge/commands";
import { addressShown, contextWindowText, matching, modelHint, proposeName, services } from "./answers";

const endpoint = (name: string, more: Partial<EndpointStatus> = {}): EndpointStatus => ({
  name,
  url: "",
  has_key: false,
  running: null,
  builtin: ["openrouter", "openai", "groq", "gemini", "lmstudio", "ollama"].includes(name),
  local: false,
  ...more,
});

describe("the name a service is saved under", () => {
  it.each([
    ["My Service!", "my-service"],
    ["  Together AI  ", "together-ai"],
    ["a__b--c", "a-b-c"],
    ["!!!", ""],
    ["Ünïcode 2", "n-code-2"],
    ["x".repeat(70), "x".repeat(64)],
  ])("%s → %s", (typed, proposal) => expect(proposeName(typed)).toBe(proposal));
});

describe("context windows", () => {
  it.each([
    [1_000_000, "1M tokens"],
    [131_072, "131K tokens"],
    [1_050_000, "1.1M tokens"],
    [2_000_000, "2M tokens"],
    [8_192, "8K tokens"],
  ])("%d → %s", (tokens, text) => expect(contextWindowText(tokens)).toBe(text));
});

describe("service addresses", () => {
  it.each([
    ["https://api.groq.com/openai/v1", "api.groq.com"],
    ["http://localhost:1234/v1", "localhost:1234"],
    ["not an address", "not an address"],
  ])("%s → %s", (url, shown) => expect(addressShown(url)).toBe(shown));
});

describe("shown and offered services", () => {
  const list: ModelList = {
    models: [],
    endpoints: [
      endpoint("gemini"),
      endpoint("groq", { has_key: true }),
      endpoint("lmstudio", { running: false, local: true }),
      endpoint("mine"),
      endpoint("ollama", { running: true, local: true }),
      endpoint("openai"),
      endpoint("openrouter"),
    ],
    default_model: null,
    has_anthropic_key: false,
  };
  it("shows keyed, added, running and chosen services and offers the other remote ones", () => {
    const { shown, offered } = services(list, "openai:gpt-x");
    expect(shown.map((e) => e.name)).toEqual(["groq", "mine", "ollama", "openai"]);
    expect(offered.map((e) => e.name)).toEqual(["gemini", "openrouter"]);
  });
});

describe("a service model's hint", () => {
  const model = (readiness: AvailableModel["readiness"]) => ({ provider_model: "m/one", readiness }) as AvailableModel;
  it.each([
    ["ready", endpoint("groq"), "m/one"],
    ["needs key", endpoint("groq"), "Add this service's key first"],
    ["not running", endpoint("ollama", { running: false, local: true }), "m/one · not running"],
  ] as const)("%s", (readiness, service, hint) => expect(modelHint(model(readiness), service)).toBe(hint));
});

describe("finding an offered model", () => {
  const offered = Array.from({ length: 500 }, (_, i) => ({ id: `vendor/model-${i}`, name: i === 7 ? "Seven Large" : `Model ${i}`, context_window: null, tools: null }));
  it("lists the first 60 of many", () => expect(matching(offered, "")).toMatchObject({ count: 500, shown: { length: 60 } }));
  it("needs every word in the id or the name", () => {
    expect(matching(offered, "seven VENDOR").shown.map((m) => m.id)).toEqual(["vendor/model-7"]);
    expect(matching(offered, "seven other").count).toBe(0);
  });
});
