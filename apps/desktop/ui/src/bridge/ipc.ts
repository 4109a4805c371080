// The page's only way out: named commands to the program and events back from it. The
// window answers a command posted as JSON text with the reply's JSON text; it calls
// `window.__pemrikEvent(name, payloadText)` to deliver an event. Tests put their own
// transport in place of the window's.
import type { EventHandler, EventName, Position } from "./events";

export type Unlisten = () => void;
export type Transport = (message: string) => Promise<unknown>;

interface WebKitHandlers {
  webkit?: { messageHandlers?: { invoke?: { postMessage(message: string): Promise<unknown> } } };
  __pemrikEvent?: (name: string, payload: string) => void;
}

const host = globalThis as unknown as WebKitHandlers;

function windowTransport(): Transport {
  return (message) => {
    const handler = host.webkit?.messageHandlers?.invoke;
    if (!handler) return Promise.reject("The Pemrik window isn't here to answer.");
    return handler.postMessage(message);
  };
}

let transport: Transport = windowTransport();

export function setTransport(next: Transport | null): void {
  transport = next ?? windowTransport();
}

// A rejection of the window is an error whose message is the program's sentence; the
// promise of `invoke` rejects with that sentence as a plain string.
function rejection(reason: unknown): unknown {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return reason;
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  let reply: unknown;
  try {
    reply = await transport(JSON.stringify({ cmd, args }));
  } catch (reason) {
    throw rejection(reason);
  }
  return (typeof reply === "string" ? JSON.parse(reply) : reply) as T;
}

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();

// Delivers one event from the window to every handler of its name. A payload that is not
// JSON text is handed over as the text itself.
export function deliver(name: string, payload: string): void {
  const set = handlers.get(name);
  if (!set || set.size === 0) return;
  let value: unknown = payload;
  try {
    value = JSON.parse(payload);
  } catch {
    // not JSON: the text itself
  }
  for (const handler of [...set]) {
    try {
      handler(value);
    } catch (error) {
      console.error(`event ${name}:`, error);
    }
  }
}

host.__pemrikEvent = deliver;

// Hands the handler each payload of the event, typed as `EventPayloads` says.
export function listen<N extends EventName>(event: N, handler: EventHandler<N>): Promise<Unlisten> {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  const entry = handler as Handler;
  set.add(entry);
  return Promise.resolve(() => {
    set.delete(entry);
  });
}

// The method a wrapper offers for one event: it takes the handler and answers how to stop.
export const subscription =
  <N extends EventName>(event: N) =>
  (handler: EventHandler<N>): Promise<Unlisten> =>
    listen(event, handler);

// Files dragged in from the desktop, with positions in physical pixels.
export type { Position };
export type FileDrop =
  | { type: "enter"; paths: string[]; position: Position }
  | { type: "over"; position: Position }
  | { type: "drop"; paths: string[]; position: Position }
  | { type: "leave" };

export const dropEvents = {
  enter: "drag-enter",
  over: "drag-over",
  drop: "drag-drop",
  leave: "drag-leave",
} as const;

export async function onFileDrop(handler: (drop: FileDrop) => void): Promise<Unlisten> {
  const undo = await Promise.all([
    listen(dropEvents.enter, ({ paths, position }) => handler({ type: "enter", paths, position })),
    listen(dropEvents.over, ({ position }) => handler({ type: "over", position })),
    listen(dropEvents.drop, ({ paths, position }) => handler({ type: "drop", paths, position })),
    listen(dropEvents.leave, () => handler({ type: "leave" })),
  ]);
  return () => undo.forEach((u) => u());
}

// The attribute that makes an element a handle by which the window is moved.
export const windowDrag = { "data-window-drag": "" } as const;

// The text a notice or an error line shows for a failure.
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return "Something went wrong.";
}
