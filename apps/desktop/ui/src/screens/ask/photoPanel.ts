// The rules of the Ask screen's photo panel that need no window: the face progress line
// while face search prepares, where a picked or dropped photo lies in the drive, and which
// photos of a search made without a chat are kept.
import { grouped } from "../../app/sizes";
import type { PersonMatch } from "./steps";

export interface FaceProgress {
  phase?: string;
  error?: string | null;
  completed?: number;
  total?: number | null;
}

export function faceProgressText(progress: FaceProgress): string {
  switch (progress.phase) {
    case "error":
      return progress.error || "Face search could not finish.";
    case "stopped":
      return "Face indexing stopped.";
    case "done":
      return "Face indexing finished.";
    case "download":
      return "Downloading face models…";
  }
  const total = typeof progress.total === "number" && progress.total > 0 ? ` of ${grouped(progress.total)}` : "";
  return `Indexing photos · ${grouped(progress.completed ?? 0)}${total}`;
}

// The drive path of a file on this computer when it lies inside the drive folder.
export function drivePathOf(file: string, root: string): string | null {
  const path = file.replace(/\\/g, "/");
  const folder = root.replace(/\\/g, "/").replace(/\/+$/, "");
  if (!folder || !path.startsWith(`${folder}/`)) return null;
  const inside = path.slice(folder.length + 1);
  return inside ? `/${inside}` : null;
}

export const lastComponent = (path: string) => path.replace(/\\/g, "/").split("/").filter(Boolean).pop() || "photo";

// A search made without a chat keeps the photos of the vaults searched whose storage mode
// is active, or archive when archived photos were asked for.
export function keptMatches(matches: PersonMatch[], modes: Record<string, string>, scope: string[], includeArchive: boolean): PersonMatch[] {
  return matches.filter((m) => {
    const vault = m.path.split("/")[1];
    const mode = modes[m.path];
    return scope.includes(vault) && (mode === "active" || (includeArchive && mode === "archive"));
  });
}
