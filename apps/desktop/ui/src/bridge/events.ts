// The events the program sends the page, each name with the type of its payload. `listen`
// takes a name of `EventPayloads` and hands its handlers that payload; the wrappers in
// commands/ offer one subscription per event the screens hear.
import type { StoredMessage } from "./commands/ai";

// How far a move of files to or from the cloud copy has come.
export interface TransferProgress {
  files_done: number;
  files_total: number;
  bytes_done: number;
  bytes_total: number;
}

// A transfer's progress for the drive path it was asked for: an original being fetched, or
// the originals of an album.
export interface PathProgress {
  path: string;
  progress: TransferProgress;
}

// One step of a running sync or import: a phase's sentence with its counts (a total of 0
// while it isn't known).
export interface SyncProgress {
  account: string;
  service: string;
  phase: string;
  done: number;
  total: number;
}

// How getting photo search ready ended: its sentence, and whether it is ready.
export interface PhotosDone {
  message: string;
  ok: boolean;
}

// The face catch-up's progress: phase "download", "index" or "done" with its counts, "error"
// with its sentence, or "stopped" when face search was turned off meanwhile.
export interface FacesProgress {
  phase: string;
  completed?: number;
  total?: number;
  bytes?: number;
  error?: string;
}

// A tool an answer runs: its label, and the drive path it reads when it reads one.
export interface ChatStep {
  id: string;
  label: string;
  name: string;
  path: string | null;
}

// A change an answer asks leave to make.
export interface ChangeRequest {
  id: string;
  label: string;
  detail: string;
}

// One event of a streaming answer; a key is there only for the kinds that carry it: "delta"
// its text, "step" its tool, "approval" its request, "done" and "error" the stored message
// (an error that stored none has only its sentence), "title" the chat's new title.
export interface ChatEvent {
  chatId: string;
  replyId: string;
  kind: "delta" | "step" | "approval" | "done" | "error" | "title";
  text?: string;
  tool?: ChatStep;
  request?: ChangeRequest;
  message?: StoredMessage;
  error?: string;
  title?: string;
}

// A point of the window in physical pixels: divide by `window.devicePixelRatio` before
// comparing it with page coordinates.
export interface Position {
  x: number;
  y: number;
}

export interface EventPayloads {
  "sync-progress": SyncProgress;
  // the line a finished sync or import leaves for its account, or its error
  "sync-done": string;
  "storage-progress": TransferProgress;
  "original-progress": PathProgress;
  "album-progress": PathProgress;
  "photos-done": PhotosDone;
  // the notice that the drive, opened with its recovery key, couldn't keep its key
  "drive-key-not-kept": string;
  "faces-progress": FacesProgress;
  "chat-event": ChatEvent;
  // the label of each step of an `ask_ai` answer; no screen listens to it
  "ask-step": string;
  // files dragged in from the desktop
  "drag-enter": { paths: string[]; position: Position };
  "drag-over": { position: Position };
  "drag-drop": { paths: string[]; position: Position };
  "drag-leave": Record<string, never>;
}

export type EventName = keyof EventPayloads;
export type EventHandler<N extends EventName> = (payload: EventPayloads[N]) => void;
