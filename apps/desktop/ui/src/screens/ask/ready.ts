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
