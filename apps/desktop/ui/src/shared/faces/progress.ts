// How a "faces-progress" payload of the face catch-up reads to the user: shared by the
// People section of Settings and the Ask screen's person finder, which both show it.
import type { FacesProgress } from "../../bridge/commands";

export const faceSearchFailed = "Face search could not finish.";

// The payload as sent, when it is one: an object with a text `phase`.
export function facesProgress(payload: unknown): FacesProgress | null {
  if (!payload || typeof payload !== "object") return null;
  const phase = (payload as { phase?: unknown }).phase;
  return typeof phase === "string" ? (payload as FacesProgress) : null;
}

const count = (value: unknown, locale?: string) => (typeof value === "number" && Number.isFinite(value) ? value : 0).toLocaleString(locale);

export function progressText(progress: FacesProgress, locale?: string): string {
  switch (progress.phase) {
    case "error":
      return progress.error || faceSearchFailed;
    case "stopped":
      return "Face indexing stopped.";
    case "done":
      return "Face indexing finished.";
    case "download":
      return "Downloading face models…";
    default: {
      const total = typeof progress.total === "number" ? progress.total : 0;
      const done = `Indexing photos · ${count(progress.completed, locale)}`;
      return total !== 0 ? `${done} of ${count(total, locale)}` : done;
    }
  }
}
