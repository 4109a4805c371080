// The rules of the Ask screen's photo panel that need no window: where a picked or dropped
// photo lies in the drive, and which photos of a search made without a chat are kept (its
// face progress line is the People section's, in shared/faces).
import type { PersonMatch } from "./steps";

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
