// What the Storage screen works out from the drive's status and listings: bar widths, the mail
// year folders old enough to archive, the service folders a deletion removes, and the lines
// that report a change.
import { countText, itemText } from "../../shared/preview/names";
import type { Entry } from "../../bridge/commands";

export type { Entry };

// A part's share of a whole in per cent, against at least 1 so an empty drive divides safely.
export function share(part: number, whole: number, least = 0): number {
  return Math.max(least, (part / Math.max(1, whole)) * 100);
}

// The year folders (exactly four digits) of the gathered entries older than two years before `year`.
export function oldMailYears(entries: Entry[], year: number): string[] {
  return entries.filter((e) => e.kind === "folder" && /^\d{4}$/.test(e.name) && Number(e.name) < year - 2).map((e) => e.path);
}

// The folders of a service a deletion moves to the Trash: the stored ones, not those read live.
export function storedFolders(entries: Entry[]): string[] {
  return entries.filter((e) => e.kind === "folder" && !e.live).map((e) => e.path);
}

// "Archived "2023"" or "Archived 2 items".
export function changedText(label: string, paths: string[]): string {
  return `${label} ${itemText(paths)}`;
}

// "2 accounts · 1,200 files", the accounts left out unless there are several.
export function serviceLine(accounts: number, files: number): string {
  const parts = accounts > 1 ? [countText(accounts, "account")] : [];
  return [...parts, countText(files, "file")].join(" · ");
}
