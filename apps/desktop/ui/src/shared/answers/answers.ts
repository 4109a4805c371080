// What the "Answers" section works out from the replies it shows: the known services' labels
// and key pages, the name a typed service name is saved as, how an address and a context
// window read, which services are shown or offered a key, and the hint of a service model.
import type { AvailableModel, EndpointStatus, ModelList, ServiceModel } from "../../bridge/commands";

export interface Preset {
  label: string;
  keyPage: string | null;
  description: string;
}

export const presets: Record<string, Preset> = {
  openrouter: { label: "OpenRouter", keyPage: "https://openrouter.ai/settings/keys", description: "One key for models from Anthropic, OpenAI, Google, Meta and others." },
  openai: { label: "OpenAI", keyPage: "https://platform.openai.com/api-keys", description: "GPT models, billed to your OpenAI API account." },
  groq: { label: "Groq", keyPage: "https://console.groq.com/keys", description: "Open models, answered fast." },
  gemini: { label: "Google Gemini", keyPage: "https://aistudio.google.com/app/apikey", description: "Gemini models, with a key from Google AI Studio." },
  lmstudio: { label: "LM Studio", keyPage: null, description: "Models running on this computer. No key." },
  ollama: { label: "Ollama", keyPage: null, description: "Models running on this computer. No key." },
};

export const exampleAddress = "https://api.together.xyz/v1";
export const anthropicKeyPage = "https://console.anthropic.com/settings/keys";
export const claudeCodeDefault = "claude-code:default";
// How Claude Code names a sign-in with a Claude account.
export const claudeAccountMethod = "claude.ai";
export const shownAtOnce = 60;

export const label = (name: string) => presets[name]?.label ?? name;

// The name a service is saved under: lower case, every run of other characters one hyphen.
export function proposeName(typed: string): string {
  return typed
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 64);
}

export function addressShown(url: string): string {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
}

export function contextWindowText(tokens: number): string {
  if (tokens >= 1_000_000) return `${(Math.round(tokens / 100_000) / 10).toString()}M tokens`;
  return `${Math.round(tokens / 1000)}K tokens`;
}

const chosenService = (compatibleModel: string | null) => (compatibleModel ? compatibleModel.split(":")[0] : null);

// The services with a row of their own, and the ones offered under "Add a key:".
export function services(list: ModelList, compatibleModel: string | null): { shown: EndpointStatus[]; offered: EndpointStatus[] } {
  const chosen = chosenService(compatibleModel);
  const isShown = (e: EndpointStatus) => e.has_key || !e.builtin || e.running === true || e.name === chosen;
  return {
    shown: list.endpoints.filter(isShown),
    offered: list.endpoints.filter((e) => !isShown(e) && !e.local && e.name !== "lmstudio" && e.name !== "ollama"),
  };
}

export const needsKey = (e: EndpointStatus) => !e.has_key && !e.local;

export function modelHint(model: AvailableModel, service: EndpointStatus): string {
  if (model.readiness === "ready") return model.provider_model;
  if (needsKey(service)) return "Add this service's key first";
  return `${model.provider_model} · ${model.readiness}`;
}

// The offered models whose id and name hold every word typed, and how many there are.
export function matching(models: ServiceModel[], text: string): { shown: ServiceModel[]; count: number } {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  const found = models.filter((m) => {
    const haystack = `${m.id} ${m.name ?? ""}`.toLowerCase();
    return words.every((word) => haystack.includes(word));
  });
  return { shown: found.slice(0, shownAtOnce), count: found.length };
}
