// A stand-in for the window's command bridge in tests: each command answers through a
// handler (a value, a promise, or a thrown sentence); every call is recorded.
import { setTransport } from "../bridge/ipc";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export function fakeBridge(handlers: Record<string, Handler>): Call[] {
  const calls: Call[] = [];
  setTransport(async (message) => {
    const { cmd, args } = JSON.parse(message) as Call;
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) throw new Error(`Command ${cmd} not found`);
    const reply = await handler(args);
    return JSON.stringify(reply ?? null);
  });
  return calls;
}

// A promise the test settles when it chooses.
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export const driveStatus = (extra: Partial<Record<string, unknown>> = {}) => ({
  root: "/home/me/Pemrik",
  exists: true,
  locked: null,
  vaults: [
    { id: "personal", name: "Personal", isolated: false, files: 3, bytes: 1500000 },
    { id: "work-2", name: "Work", isolated: true, files: 0, bytes: 0 },
  ],
  total_bytes: 1500000,
  total_files: 3,
  ...extra,
});

// What the Drive screen asks of a folder, answered for an empty one.
export const emptyFolder = {
  list: () => [],
  storage_modes: () => ({ active: 0, archive: 0, excluded: 0, modes: {} }),
  originals_status: () => ({ pins: [] }),
};
