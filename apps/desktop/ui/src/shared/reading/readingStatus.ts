// The reading status the screens and the sidebar share: polled while shown, and the last
// reply kept so a screen shown later starts from it.
import { useEffect, useState } from "react";
import { reading, type ReadingStatus } from "../../bridge/commands";

export const readingPoll = { running: 1500, idle: 8000 };

// The last reading status the window received. A screen shown later starts from it, and the
// frame reads it once before the first screen shows (`primeReadingStatus`), so what is drawn
// from it (the whole-computer cards, folder sizes) is there at once instead of moving the rows
// below it when the first answer arrives.
let lastReading: ReadingStatus | null = null;

export async function primeReadingStatus(): Promise<void> {
  try {
    lastReading = (await reading.status()) ?? null;
  } catch {
    lastReading = null;
  }
}

// For tests, which each start without it.
export function forgetReadingStatus(): void {
  lastReading = null;
}

// The reading status, asked again every 1.5 s while its work runs and every 8 s otherwise;
// a failed ask counts as none until the next one. Starts afresh when `version` changes.
export function useReadingStatus(version: number): ReadingStatus | null {
  const [status, setStatus] = useState<ReadingStatus | null>(() => lastReading);
  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const ask = () => {
      reading.status().then(
        (reply) => {
          lastReading = reply ?? null;
          if (!alive) return;
          setStatus(reply);
          timer = setTimeout(ask, reply?.progress?.running ? readingPoll.running : readingPoll.idle);
        },
        () => {
          lastReading = null;
          if (!alive) return;
          setStatus(null);
          timer = setTimeout(ask, readingPoll.idle);
        },
      );
    };
    ask();
    return () => {
      alive = false;
      if (timer) clearTimeout(timer);
    };
  }, [version]);
  return status;
}
