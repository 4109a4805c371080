import { describe, expect, it } from "vitest";
import { answerReducer, emptyStore, reduceReply, type ChatEvent, type PendingReply } from "./answerStore";
import { lastAnswerText, threadOf, type ChatRecord } from "./thread";

const ev = (kind: ChatEvent["kind"], fields: Partial<ChatEvent> = {}): ChatEvent => ({ chatId: "c", replyId: "r", kind, ...fields });
const step = (id: string, label: string) => ({ id, label, name: "grep", path: null });

describe("the answer reducer", () => {
  it.each<[string, ChatEvent[], Partial<PendingReply>]>([
    ["deltas append", [ev("delta", { text: "Hel" }), ev("delta", { text: "lo" })], { text: "Hello", status: "working" }],
    ["a step with the same id replaces the earlier and goes last",
      [ev("step", { tool: step("1", "a") }), ev("step", { tool: step("2", "b") }), ev("step", { tool: step("1", "c") })],
      { steps: [step("2", "b"), step("1", "c")] }],
    ["an approval is kept once",
      [ev("approval", { request: { id: "q", label: "L", detail: "D" } }), ev("approval", { request: { id: "q", label: "X", detail: "Y" } })],
      { approvals: [{ id: "q", label: "L", detail: "D" }] }],
    ["done keeps the message and freezes the entry",
      [ev("done", { message: { id: "r", parent: "u", role: "assistant", parts: [] } }), ev("delta", { text: "late" })],
      { status: "done", text: "", message: { id: "r", parent: "u", role: "assistant", parts: [] } }],
    ["error keeps the sentence", [ev("delta", { text: "x" }), ev("error", { error: "No key." })], { status: "error", error: "No key.", text: "x" }],
  ])("%s", (_name, events, expected) => {
    const entry = events.reduce((e, event) => reduceReply(e, event), undefined as ReturnType<typeof reduceReply> | undefined);
    expect(entry).toMatchObject(expected);
  });

  it("raises the counters on the end and the title, not on deltas", () => {
    let store = answerReducer(emptyStore, { type: "event", event: ev("delta", { text: "a" }) });
    expect(store.listVersion).toBe(0);
    store = answerReducer(store, { type: "event", event: ev("done", {}) });
    expect([store.listVersion, store.chatVersions.c]).toEqual([1, 1]);
    store = answerReducer(store, { type: "event", event: ev("title", { title: "T" }) });
    expect([store.listVersion, store.chatVersions.c]).toEqual([2, 2]);
    expect(store.replies.r.status).toBe("done");
  });

  it("marks a decision and forgets a deleted chat's replies", () => {
    let store = answerReducer(emptyStore, { type: "event", event: ev("approval", { request: { id: "q", label: "L", detail: "" } }) });
    store = answerReducer(store, { type: "decided", replyId: "r", requestId: "q", allow: false });
    expect(store.replies.r.approvals[0].decision).toBe("refused");
    store = answerReducer(store, { type: "forget-chat", chatId: "c" });
    expect(store.replies).toEqual({});
  });

  it("forgetting a chat drops the quick searches of its questions only", () => {
    let store = answerReducer(emptyStore, { type: "started", chatId: "c", replyId: "r", userId: "u" });
    store = answerReducer(store, { type: "started", chatId: "d", replyId: "s", userId: "v" });
    for (const questionId of ["u", "v"]) store = answerReducer(store, { type: "quick", questionId, search: { searching: true } });
    store = answerReducer(store, { type: "forget-chat", chatId: "c" });
    expect(Object.keys(store.quick)).toEqual(["v"]);
  });
});

const m = (id: string, parent: string | null, role: "user" | "assistant", text = id) => ({ id, parent, role, parts: [{ type: "text" as const, text }] });
const chat = (current: string | null, messages: ReturnType<typeof m>[]): ChatRecord => ({ id: "c", title: "T", created: "", updated: "", current, messages });

describe("the thread", () => {
  const tree = [m("q1", null, "user"), m("a1", "q1", "assistant"), m("q2", "a1", "user"), m("a2", "q2", "assistant"), m("a2b", "q2", "assistant")];

  it.each<[string, ChatRecord, PendingReply[], string | undefined, string[]]>([
    ["the chain from current, root first", chat("a2", tree), [], undefined, ["q1", "a1", "q2", "a2"]],
    ["another version", chat("a2b", tree), [], undefined, ["q1", "a1", "q2", "a2b"]],
    ["a working answer hangs under its question", chat("a2b", tree),
      [{ chatId: "c", replyId: "r", userId: "q2", text: "so far", steps: [], approvals: [], status: "working" as const }], undefined,
      ["q1", "a1", "q2", "r"]],
    ["a finished answer the reload hasn't brought yet", chat("q2", tree.slice(0, 3)),
      [{ chatId: "c", replyId: "r", userId: "q2", text: "", steps: [], approvals: [], status: "done" as const, message: m("r", "q2", "assistant") }], "r",
      ["q1", "a1", "q2", "r"]],
    ["an answer already stored is drawn from the chat", chat("r", [...tree.slice(0, 3), m("r", "q2", "assistant")]),
      [{ chatId: "c", replyId: "r", userId: "q2", text: "", steps: [], approvals: [], status: "done" as const }], "r",
      ["q1", "a1", "q2", "r"]],
    ["a parent loop ends", chat("x", [m("x", "y", "user"), m("y", "x", "assistant")]), [], undefined, ["y", "x"]],
  ])("%s", (_name, record, replies, last, ids) => {
    expect(threadOf(record, replies, last).map((message) => message.id)).toEqual(ids);
  });

  it("Ctrl+Shift+C takes the last answer's text, and nothing without one", () => {
    const said = (id: string, role: "user" | "assistant", text: string) => ({ id, parent: null, role, parts: [{ type: "text" as const, text }] });
    expect(lastAnswerText([said("q1", "user", "Hi"), said("a1", "assistant", "First"), said("q2", "user", "More"), said("a2", "assistant", "Second")])).toBe("Second");
    expect(lastAnswerText([said("a1", "assistant", "First"), said("q2", "user", "More")])).toBe("First");
    expect(lastAnswerText([said("q1", "user", "Hi"), said("a1", "assistant", "")])).toBeNull();
    expect(lastAnswerText([])).toBeNull();
  });

  it("the last started answer, not yet stored, shows its text and failure", () => {
    const shown = threadOf(chat(null, []), [{ chatId: "c", replyId: "r", text: "part", steps: [], approvals: [], status: "error", error: "No key." }], "r");
    expect(shown).toEqual([{ id: "r", parent: null, role: "assistant", parts: [{ type: "text", text: "part" }], failed: true, note: "No key." }]);
  });
});
