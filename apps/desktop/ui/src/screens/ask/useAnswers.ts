// The one answer store of the window: the reducer's state kept outside React so that answers
// go on streaming into it while the Ask screen is closed, with one "chat-event" listener for
// the whole window.
import { useSyncExternalStore } from "react";
import { ai } from "../../bridge/commands";
import { answerReducer, asChatEvent, emptyStore, type AnswerStore, type StoreAction } from "./answerStore";

let state: AnswerStore = emptyStore;
const watchers = new Set<() => void>();
let listening = false;

export function dispatchAnswers(action: StoreAction): void {
  state = answerReducer(state, action);
  for (const watch of [...watchers]) watch();
}

export function listenForAnswers(): void {
  if (listening) return;
  listening = true;
  void ai.chatEvent((payload) => {
    const event = asChatEvent(payload);
    if (event) dispatchAnswers({ type: "event", event });
  });
}

export function useAnswers(): AnswerStore {
  return useSyncExternalStore(
    (watch) => {
      watchers.add(watch);
      return () => watchers.delete(watch);
    },
    () => state,
  );
}

// For tests: a fresh store.
export function resetAnswers(): void {
  state = emptyStore;
}
