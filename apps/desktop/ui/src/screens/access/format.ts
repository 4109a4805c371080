// What the AI access screen derives from an app's lists and the drive status: a vault's
// shown access, its caption, and the relative time of the app's last use.
import { countText } from "../../shared/preview/names";
import { formatBytes } from "../../shared/sizes";
import type { VaultUsage } from "../../shared/vaults/vaultUsage";
import type { AiApp } from "../../bridge/commands";

export type Access = "none" | "read" | "write";

// A path's names: its parts between "/".
function names(path: string): string[] {
  return path.split("/").filter((name) => name !== "");
}

function firstIs(path: string, vault: string): boolean {
  const first = names(path)[0];
  return first !== undefined && first.toLowerCase() === vault.toLowerCase();
}

export interface VaultAccess {
  hidden: boolean;
  shown: Access;
  partly: boolean;
}

export function vaultAccess(app: AiApp, vault: string): VaultAccess {
  const hidden = app.deny.some((entry) => {
    const parts = names(entry);
    return parts.length === 0 || (parts.length === 1 && parts[0].toLowerCase() === vault.toLowerCase());
  });
  let shown: Access = "none";
  if (!hidden) {
    if (app.write.includes("/" + vault)) shown = "write";
    else if (app.allow.includes("/") || app.allow.includes("/" + vault)) shown = "read";
  }
  const partly =
    !hidden &&
    shown === "none" &&
    [...app.allow, ...app.write, ...(app.notes ? [app.notes] : [])].some((entry) => firstIs(entry, vault));
  return { hidden, shown, partly };
}

// The caption under a vault's name, with the vault's size as every screen shows it.
export function vaultCaption(app: AiApp, vault: string, usage: VaultUsage): string {
  const access = vaultAccess(app, vault);
  if (access.partly) return "Only some folders";
  if (access.shown !== "none" && app.deny.some((entry) => firstIs(entry, vault))) return "Some folders hidden";
  const size = `${countText(usage.files, "file")} · ${formatBytes(usage.bytes)}`;
  if (usage.inPlace.length > 0) return `Read in place · ${size}`;
  if (usage.files > 0) return size;
  return "Empty";
}

// "just now", "5 min ago", "3 h ago", else the short month and day (with the year when it
// isn't this year).
export function relativeTime(at: string, now: Date, locale?: string): string {
  const when = new Date(at);
  const seconds = (now.getTime() - when.getTime()) / 1000;
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} h ago`;
  const options: Intl.DateTimeFormatOptions = { month: "short", day: "numeric" };
  if (when.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return when.toLocaleDateString(locale, options);
}

export function lastUsedText(app: AiApp, now: Date, locale?: string): string {
  return app.last_used ? `Last used ${relativeTime(app.last_used, now, locale)}` : "Hasn't used your drive yet";
}

// The link's parts around "/mcp/", for the technical details.
export function splitLink(link: string): { base: string; key: string } | null {
  const at = link.indexOf("/mcp/");
  if (at < 0) return null;
  return { base: link.slice(0, at), key: link.slice(at + 5) };
}
