// The square mark of an AI app, by its id: known marks for Claude, ChatGPT (and OpenAI) and
// Gemini, else the first letter or digit of the id (or of the name given) in upper case.
import { cn } from "./cn";

export function markOf(id: string, name?: string): { kind: "claude" | "chatgpt" | "gemini" | "letter"; letter: string } {
  const lower = id.toLowerCase();
  if (lower.includes("claude")) return { kind: "claude", letter: "C" };
  if (lower.includes("chatgpt") || lower.includes("openai")) return { kind: "chatgpt", letter: "G" };
  if (lower.includes("gemini")) return { kind: "gemini", letter: "G" };
  const first = (name ?? id).match(/[\p{L}\p{N}]/u);
  return { kind: "letter", letter: first ? first[0].toUpperCase() : "?" };
}

const colours = {
  claude: "bg-[#d97757] text-white",
  chatgpt: "bg-[#10a37f] text-white",
  gemini: "bg-[#4285f4] text-white",
  letter: "bg-fill-strong text-ink",
};

export function AppMark({ id, name, size = 32 }: { id: string; name?: string; size?: number }) {
  const mark = markOf(id, name);
  return (
    <span
      aria-hidden
      style={{ width: size, height: size, fontSize: Math.round(size * 0.45) }}
      className={cn("inline-flex shrink-0 items-center justify-center rounded-md font-semibold", colours[mark.kind])}
    >
      {mark.kind === "claude" ? "✳" : mark.kind === "gemini" ? "✦" : mark.letter}
    </span>
  );
}
