// What the People section works out from face search's replies: the status line under the
// switch (its count grouped like the progress line's), and what a progress payload of the
// face catch-up makes it read again.
import type { FaceStatus, FacesProgress } from "../../bridge/commands";

export function statusLine(status: FaceStatus, locale?: string): string {
  const line = `${status.indexed_count.toLocaleString(locale)} photos indexed`;
  return status.on && !status.model_ready ? `${line} · Getting face search ready…` : line;
}

// A finished or stopped run changes the people and the count; a failed run, and the first
// photo of a run, change only the count; other payloads only move the progress bar.
export function reloadAfter(progress: FacesProgress): "all" | "status" | "nothing" {
  if (progress.phase === "done" || progress.phase === "stopped") return "all";
  if (progress.phase === "error" || (progress.phase === "index" && progress.completed === 1)) return "status";
  return "nothing";
}
