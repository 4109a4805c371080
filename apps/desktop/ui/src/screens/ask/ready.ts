// Whether the AI of the AI status can answer: the ChatGPT plan when signed in, any other
// provider when the status says it has what it needs. Unknown (null) until the status is read.
import type { AiStatus } from "../../bridge/commands";

export function aiReady(status: AiStatus | null): boolean | null {
  if (!status) return null;
  return status.provider === "chatgpt" ? status.chatgpt.signed_in : status.has_key;
}

// The line under the composer while the ChatGPT plan answers, before its "Manage usage" link.
export function planLine(status: AiStatus): string {
  return `Using ChatGPT plan${status.chatgpt_model_name ? ` · ${status.chatgpt_model_name}` : ""} ·`;
}

// What a conversation remembers of the AI status: which provider and models answer it.
export type ModelChoice = Partial<
  Pick<AiStatus, "provider" | "model" | "chatgpt_model" | "chatgpt_model_name" | "compatible_model" | "claude_code_model">
>;

export function choiceOf(status: AiStatus): ModelChoice {
  const { provider, model, chatgpt_model, chatgpt_model_name, compatible_model, claude_code_model } = status;
  return { provider, model, chatgpt_model, chatgpt_model_name, compatible_model, claude_code_model };
}

// The choice a stored conversation starts with: from its last answer that names a model of
// the Anthropic API or the ChatGPT plan; none otherwise.
export function choiceFromAnswers(messages: { role: string; model?: string; model_name?: string; provider?: string }[]): ModelChoice | null {
  for (let i = messages.length - 1; i >= 0; --i) {
    const m = messages[i];
    if (m.role !== "assistant" || !m.model) continue;
    if (m.provider === "anthropic") return { provider: "anthropic", model: m.model };
    if (m.provider === "chatgpt") return { provider: "chatgpt", chatgpt_model: m.model, chatgpt_model_name: m.model_name ?? null };
  }
  return null;
}

// The AI that answers a conversation: the status with the conversation's choice over it;
// the plain status when that one can't answer but the status can.
export function effectiveAi(status: AiStatus | null, choice: ModelChoice | undefined): AiStatus | null {
  if (!status || !choice) return status;
  const chosen = { ...status, ...choice };
  return aiReady(chosen) === false && aiReady(status) ? status : chosen;
}

// The model id an answer is asked for.
export function sentModel(ai: AiStatus): string {
  switch (ai.provider) {
    case "chatgpt":
      return ai.chatgpt_model ?? "";
    case "compatible":
      return ai.compatible_model ?? "";
    case "claudecode":
      return ai.claude_code_model ?? "claude-code:default";
    default:
      return ai.model;
  }
}
