// The texts and checks of the storage sections of Settings: the originals limit field, the
// time since the last sync, a pairing code's expiry, the export button, the progress line and
// where the preview cloud keeps its copy.
import type { TransferProgress } from "../../bridge/commands";
import { shortHome } from "../../shared/sizes";

const GiB = 1024 ** 3;

// The limit field's bytes, or none when "Apply limit" is off: empty, not a finite number,
// below 0 or above 100000 GB.
export function limitBytes(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  if (!Number.isFinite(value) || value < 0 || value > 100000) return null;
  return Math.round(value * GiB);
}

// The saved limit in the field: gigabytes as a plain number.
export const limitText = (bytes: number) => String(bytes / GiB);

export const gigabytes = (bytes: number) => (bytes / GiB).toFixed(2);

// "not synced yet", "last synced just now" under a minute, else "last synced {n} min ago".
export function lastSyncedText(lastSynced: string | null, now: number): string {
  if (!lastSynced) return "not synced yet";
  const minutes = Math.max(0, Math.floor((now - Date.parse(lastSynced)) / 60000));
  return minutes < 1 ? "last synced just now" : `last synced ${minutes} min ago`;
}

// Whether the pairing code still works at `now` (milliseconds); `expires` is in Unix seconds.
export const codeWorks = (expires: number, now: number) => now < expires * 1000;

// The export's save button: a passphrase, typed the same twice, while nothing runs.
export const exportReady = (passphrase: string, again: string, working: boolean) => !working && passphrase !== "" && passphrase === again;

// A "storage-progress" payload.
export type Progress = TransferProgress;

export function progressText(p: Progress): string {
  const kb = (bytes: number) => Math.round(bytes / 1024);
  return `${p.files_done} of ${p.files_total} files · ${kb(p.bytes_done)} of ${kb(p.bytes_total)} KB`;
}

// Where the preview keeps its encrypted copy on this computer: the drive's own folder once it
// has a cloud drive id, else the folder the copies go into.
export function standInPlace(folder: string | null, driveId: string | null): string {
  if (!folder) return "a folder on this computer";
  return driveId ? `${shortHome(folder)} on this computer` : `a folder in ${shortHome(folder)} on this computer`;
}

export const standInNote = (folder: string | null, driveId: string | null) =>
  `Pemrik Cloud (preview) keeps its encrypted copy in ${standInPlace(folder, driveId)} until a storage service is connected. It does not yet protect against losing this computer.`;

// What the new computer needs from this one when the drive is in the preview cloud.
export const standInCopyNote = (folder: string) =>
  `With Pemrik Cloud (preview), first copy the folder ${shortHome(folder)} to the new computer: its set-up asks for that folder.`;
