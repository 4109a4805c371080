// Which messages the Ask screen's thread shows: the chain from the current message (or from
// the question of an answer still streaming) up to the first question, then the pending
// answer drawn from the answer store until the reloaded chat holds it.
import type { ChatRecord } from "../../bridge/commands";
import type { PendingReply, StoredMessage } from "./answerStore";

export type { ChatRecord };

export function messageText(message: StoredMessage): string {
  return message.parts.filter((p) => p.type === "text").map((p) => p.text ?? "").join("");
}

// What Ctrl+Shift+C copies: the text of the thread's last answer, none when it has no text.
export function lastAnswerText(thread: StoredMessage[]): string | null {
  for (let i = thread.length - 1; i >= 0; --i) {
    if (thread[i].role !== "assistant") continue;
    const text = messageText(thread[i]);
    return text === "" ? null : text;
  }
  return null;
}

// The latest reply of the chat among the store's replies: the working one, else the last.
export function latestReply(replies: PendingReply[]): PendingReply | undefined {
  return replies.find((r) => r.status === "working") ?? replies[replies.length - 1];
}

export function threadOf(chat: ChatRecord, replies: PendingReply[], lastStarted?: string): StoredMessage[] {
  const byId = new Map(chat.messages.map((m) => [m.id, m]));
  const latest = latestReply(replies);
  const questionId = latest ? latest.userId ?? latest.message?.parent ?? undefined : undefined;
  const pending =
    latest && (latest.status === "working" || (latest.replyId === lastStarted && !byId.has(latest.replyId)))
      ? latest
      : undefined;
  let from: string | null = pending && questionId && byId.has(questionId) ? questionId : chat.current;
  const chain: StoredMessage[] = [];
  const seen = new Set<string>();
  while (from && byId.has(from) && !seen.has(from)) {
    seen.add(from);
    const message = byId.get(from)!;
    chain.push(message);
    from = message.parent;
  }
  chain.reverse();
  if (pending) {
    if (pending.status === "done" && pending.message) chain.push(pending.message);
    else
      chain.push({
        id: pending.replyId,
        parent: questionId ?? null,
        role: "assistant",
        parts: [{ type: "text", text: pending.text }],
        failed: pending.status === "error",
        note: pending.error,
      });
  }
  return chain;
}

// The messages with the same parent, in stored order.
export function siblingsOf(chat: ChatRecord, message: StoredMessage): StoredMessage[] {
  return chat.messages.filter((m) => m.parent === message.parent && m.role === message.role);
}
