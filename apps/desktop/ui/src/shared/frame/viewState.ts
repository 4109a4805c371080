// The small view state the page keeps in local storage, under keys that begin "pemrik.".
// Every read and write is guarded: a storage that fails gives the default, silently.

export const storageKeys = {
  sidebarCollapsed: "pemrik.sidebarCollapsed",
  askOpenChat: "pemrik.ask.open-chat",
  askArchive: (answerId: string) => `pemrik.ask.archive.${answerId}`,
  accessWhere: (appId: string) => `pemrik.access.where.${appId}`,
  chatgptPlanWelcomed: "pemrik.chatgpt-plan-welcomed",
  hideWholeComputerCard: "pemrik.hideWholeComputerCard",
} as const;

export function readStored(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string | null): void {
  try {
    if (value === null) globalThis.localStorage?.removeItem(key);
    else globalThis.localStorage?.setItem(key, value);
  } catch {
    // the default applies next time
  }
}

export function readSidebarCollapsed(): boolean {
  return readStored(storageKeys.sidebarCollapsed) === "true";
}

export function writeSidebarCollapsed(collapsed: boolean): void {
  writeStored(storageKeys.sidebarCollapsed, collapsed ? "true" : "false");
}
