// The window-wide store of running and finished answers, fed by every "chat-event": one
// entry per reply id with its streamed text, steps and change requests, plus counters that
// tell the Ask screen to reload the chat list or one chat. The Ask screen reads it to draw
// answers that are still streaming, also after leaving and re-entering the screen.
import type { ChangeRequest, ChatEvent, ChatStep, StoredMessage } from "../../bridge/commands";
import type { QuickSearch } from "./quickSearch";

export interface ApprovalRequest extends ChangeRequest {
  decision?: "allowed" | "refused";
}

// The stored chat records and the "chat-event" payload are the bridge's.
export type { ChatEvent, ChatPart, StoredMessage } from "../../bridge/commands";

export interface PendingReply {
  chatId: string;
  replyId: string;
  userId?: string;
  text: string;
  steps: ChatStep[];
  approvals: ApprovalRequest[];
  status: "working" | "done" | "error";
  message?: StoredMessage;
  error?: string;
}

export interface AnswerStore {
  replies: Record<string, PendingReply>;
  // question id → the quick drive search made beside its answer
  quick: Record<string, QuickSearch>;
  // raising a chat's counter reloads it; raising `listVersion` reloads the list
  chatVersions: Record<string, number>;
  listVersion: number;
}

export const emptyStore: AnswerStore = { replies: {}, quick: {}, chatVersions: {}, listVersion: 0 };

export type StoreAction =
  | { type: "event"; event: ChatEvent }
  | { type: "started"; chatId: string; replyId: string; userId?: string }
  | { type: "decided"; replyId: string; requestId: string; allow: boolean }
  | { type: "forget-chat"; chatId: string }
  | { type: "quick"; questionId: string; search: QuickSearch };

function newEntry(chatId: string, replyId: string): PendingReply {
  return { chatId, replyId, text: "", steps: [], approvals: [], status: "working" };
}

// One event applied to one entry; an entry that has ended no longer changes.
export function reduceReply(previous: PendingReply | undefined, event: ChatEvent): PendingReply {
  const entry = previous ?? newEntry(event.chatId, event.replyId);
  if (entry.status !== "working") return entry;
  switch (event.kind) {
    case "delta":
      return { ...entry, text: entry.text + (event.text ?? "") };
    case "step":
      if (!event.tool) return entry;
      return { ...entry, steps: [...entry.steps.filter((s) => s.id !== event.tool!.id), event.tool] };
    case "approval":
      if (!event.request || entry.approvals.some((a) => a.id === event.request!.id)) return entry;
      return { ...entry, approvals: [...entry.approvals, { ...event.request }] };
    case "done":
      return { ...entry, status: "done", message: event.message };
    case "error":
      return { ...entry, status: "error", error: event.error, message: event.message };
    default:
      return entry;
  }
}

function bump(store: AnswerStore, chatId: string): AnswerStore {
  return {
    ...store,
    listVersion: store.listVersion + 1,
    chatVersions: { ...store.chatVersions, [chatId]: (store.chatVersions[chatId] ?? 0) + 1 },
  };
}

export function answerReducer(store: AnswerStore, action: StoreAction): AnswerStore {
  switch (action.type) {
    case "event": {
      const event = action.event;
      if (event.kind === "title") return bump(store, event.chatId);
      const next = { ...store, replies: { ...store.replies, [event.replyId]: reduceReply(store.replies[event.replyId], event) } };
      return event.kind === "done" || event.kind === "error" ? bump(next, event.chatId) : next;
    }
    case "started": {
      const entry = store.replies[action.replyId] ?? newEntry(action.chatId, action.replyId);
      const replies = { ...store.replies, [action.replyId]: { ...entry, userId: action.userId ?? entry.userId } };
      return bump({ ...store, replies }, action.chatId);
    }
    case "decided": {
      const entry = store.replies[action.replyId];
      if (!entry) return store;
      const approvals = entry.approvals.map((a) =>
        a.id === action.requestId ? { ...a, decision: action.allow ? ("allowed" as const) : ("refused" as const) } : a,
      );
      return { ...store, replies: { ...store.replies, [action.replyId]: { ...entry, approvals } } };
    }
    case "forget-chat": {
      const gone = Object.values(store.replies).filter((r) => r.chatId === action.chatId);
      const questions = new Set(gone.map((r) => r.userId ?? r.message?.parent).filter((id): id is string => !!id));
      const replies = Object.fromEntries(Object.entries(store.replies).filter(([, r]) => r.chatId !== action.chatId));
      const quick = Object.fromEntries(Object.entries(store.quick).filter(([id]) => !questions.has(id)));
      return { ...store, replies, quick, listVersion: store.listVersion + 1 };
    }
    case "quick":
      return { ...store, quick: { ...store.quick, [action.questionId]: action.search } };
  }
}

// Whether the event payload has the shape of a chat event.
export function asChatEvent(payload: unknown): ChatEvent | null {
  if (!payload || typeof payload !== "object") return null;
  const e = payload as Record<string, unknown>;
  if (typeof e.chatId !== "string" || typeof e.replyId !== "string" || typeof e.kind !== "string") return null;
  return e as unknown as ChatEvent;
}
