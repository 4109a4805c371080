// What the Activity screen says about an entry: who, what it did, why it failed, and the day
// it belongs to, and where opening one of its paths goes.
import { countText, isMailMessage, parentOf } from "../../shared/preview/names";
import type { Route } from "../../shared/frame/routes";
import type { ActivityEvent, ActivityPage } from "../../bridge/commands";

const phrases: Record<string, string> = {
  grep: "Searched for",
  find: "Looked for files",
  cat: "Read",
  ls: "Opened folder",
  stat: "Checked file details",
  tally: "Counted",
  get_original: "Opened original",
  get_permissions: "Checked its access",
  add_note: "Added a note",
  add_file: "Added a file",
};

// A summary card's line: "12 requests · 1 file shared".
export function summaryLine(requests: number, filesShared: number): string {
  return `${countText(requests, "request")} · ${countText(filesShared, "file")} shared`;
}

export function description(event: ActivityEvent): string {
  const phrase = event.actor === "ai" ? phrases[event.tool] : undefined;
  if (phrase && event.detail.startsWith(event.tool)) return phrase + event.detail.slice(event.tool.length);
  return event.detail;
}

export function errorLine(error: string | undefined): string | null {
  if (!error) return null;
  if (error === "not allowed by the person") return "Not allowed by you";
  if (error.startsWith("not found:")) return "Unavailable: missing or outside its permissions";
  const lower = error.toLowerCase();
  const outside = lower.indexOf("outside");
  if (
    (outside >= 0 && lower.indexOf("permissions", outside) > outside) ||
    lower.includes("not allowed to") ||
    lower.includes("no longer has access") ||
    lower.includes("unknown ai app")
  )
    return "Withheld: outside its permissions";
  return `Couldn't finish: ${error}`;
}

export function appName(client: string, apps: ActivityPage["apps"]): string {
  const app = apps.find((one) => one.id === client);
  if (app) return app.name;
  if (client === "pemrik-ask") return "Ask";
  return client;
}

// "Revoke access", "No access", "App removed" or nothing for an AI entry's access.
export function accessState(client: string, apps: ActivityPage["apps"]): "revoke" | "none" | "removed" | null {
  const app = apps.find((one) => one.id === client);
  if (app) return app.connected ? "revoke" : "none";
  return client === "pemrik-ask" ? null : "removed";
}

function dayKey(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`;
}

export function dayTitle(at: string, now: Date, locale?: string): string {
  const when = new Date(at);
  if (dayKey(when) === dayKey(now)) return "Today";
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (dayKey(when) === dayKey(yesterday)) return "Yesterday";
  return when.toLocaleDateString(locale, { month: "long", day: "numeric", year: "numeric" });
}

// Consecutive events of one local day, in page order.
export function dayGroups(events: ActivityEvent[], now: Date, locale?: string): { title: string; events: ActivityEvent[] }[] {
  const groups: { key: string; title: string; events: ActivityEvent[] }[] = [];
  for (const event of events) {
    const key = dayKey(new Date(event.at));
    const last = groups[groups.length - 1];
    if (last && last.key === key) last.events.push(event);
    else groups.push({ key, title: dayTitle(event.at, now, locale), events: [event] });
  }
  return groups.map(({ title, events: list }) => ({ title, events: list }));
}

// Where a path of an entry opens, by its kind from `details`: a folder in the drive browser
// (a mail message's folder with its message shown), a file in its parent folder with the
// file's preview open.
export function openRoute(path: string, kind: "file" | "folder"): Route {
  if (kind === "folder") return isMailMessage(path) ? { name: "drive", path, preview: `${path}/message.md` } : { name: "drive", path };
  return { name: "drive", path: parentOf(path), preview: path };
}
