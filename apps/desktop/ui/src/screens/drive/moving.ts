// How the Drive screen reports a change of several items, and the file clipboard it shares
// with the file manager: the last copied paths and the cut list live as long as the window,
// and listings redraw (dimming cut rows) when the cut list changes.
import { useSyncExternalStore } from "react";
import { files, type Changed } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { itemText, parentOf, within } from "../../shared/preview/names";

export interface Notices {
  toast: (text: string) => void;
  error: (text: string) => void;
  refresh: () => void;
}

// Waits for a command that answers a `Changed`: a toast of the word and the items, an error
// toast of the failed lines, then the refresh. Answers the paths that succeeded.
export async function report(command: Promise<Changed>, word: string, notices: Notices): Promise<string[]> {
  let changed: Changed;
  try {
    changed = await command;
  } catch (reason) {
    notices.error(errorText(reason));
    return [];
  }
  if (changed.paths.length > 0) notices.toast(`${word} ${itemText(changed.paths)}`);
  if (changed.errors.length > 0) notices.error(changed.errors.join("\n"));
  notices.refresh();
  return changed.paths;
}

let copied: string[] = [];
let cutList: string[] = [];
const listeners = new Set<() => void>();

function setCut(next: string[]) {
  cutList = next;
  for (const listener of [...listeners]) listener();
}

export function useCutList(): string[] {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => cutList,
  );
}

// For tests: the clipboard as a new window has it.
export function forgetClipboard() {
  copied = [];
  setCut([]);
}

export async function copyItems(paths: string[], cut: boolean, notices: Notices): Promise<void> {
  if (paths.length === 0) return;
  try {
    await files.copyToClipboard(paths);
  } catch (reason) {
    notices.error(errorText(reason));
    return;
  }
  copied = paths;
  setCut(cut ? paths : []);
  notices.toast(cut ? `Cut ${itemText(paths)}: paste to move` : `Copied ${itemText(paths)}`);
}

// Pastes the pasteboard into the folder; the cut items (or, when `moveCopied`, the last
// copied ones) are moved rather than copied.
export async function paste(folder: string, moveCopied: boolean, notices: Notices): Promise<string[]> {
  const cut = moveCopied ? copied : cutList;
  const pasted = await report(files.pasteFiles(folder, cut), cut.length > 0 ? "Moved" : "Pasted", notices);
  if (cut.length > 0) setCut([]);
  return pasted;
}

// Whether items may land in a folder: not in themselves or inside themselves, and for a
// move not in the folder that holds all of them already.
export function canLandIn(folder: string, paths: string[], copy: boolean): boolean {
  if (paths.some((p) => within(folder, p))) return false;
  return copy || paths.length === 0 || !paths.every((p) => parentOf(p) === folder);
}
