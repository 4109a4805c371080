// The connect wizard's rules apart from its drawing: where it starts for a first choice, the
// services offered and chosen at first, when "Continue" is enabled, and what closing it asks
// the back end to end.
import { formatBytes } from "../../shared/sizes";
import type { WhatsappStatus } from "../../bridge/commands";
import { allowsSeveral, firstVault, opens, providerName, relativeTime, wantedVault, type Connection, type Connector, type GoogleStatus, type Progress, type Provider } from "./format";

export type Step = "service" | "account" | "data" | "vault" | "connecting" | "done";
export const stepLabels: Record<Step, string> = {
  service: "Service",
  account: "Account",
  data: "What comes in",
  vault: "Which vault",
  connecting: "Connecting",
  done: "Done",
};

export type Choice =
  | { kind: "provider"; provider: Provider; reconnect?: Connection }
  | { kind: "row"; row: Connector }
  | { kind: "browser"; id: string; name: string };

export const offered: Partial<Record<Provider, [string, string][]>> = {
  google: [["gmail", "Gmail"], ["drive", "Google Drive"], ["calendar", "Calendar"], ["contacts", "Contacts"], ["youtube", "YouTube"]],
  spotify: [["listening", "Listening history"], ["library", "Library"], ["playlists", "Playlists"], ["top", "Top tracks"]],
  github: [["repos", "Repositories"], ["starred", "Stars"], ["issues", "Issues and pull requests"], ["gists", "Gists"]],
  telegram: [["chats", "Chats"], ["groups", "Groups"], ["channels", "Channels and public groups"]],
  whatsapp: [["chats", "Chats"], ["groups", "Groups"]],
};

export function firstStep(choice: Choice | null): Step {
  if (!choice) return "service";
  return choice.kind === "provider" ? "account" : "data";
}

export function steps(choice: Choice | null): Step[] {
  const all: Step[] = ["service", "account", "data", "vault", "connecting", "done"];
  return choice && choice.kind !== "provider" ? all.filter((step) => step !== "account") : all;
}

// The name the wizard's sentences give the choice: "Connect {Name}", "Choose where {Name}
// belongs." The folder row's name starts with an article, which reads in lower case there.
export function displayName(choice: Choice | null): string {
  if (!choice) return "an account";
  if (choice.kind === "provider") return providerName(choice.provider);
  if (choice.kind === "browser") return choice.name;
  return choice.row.id === "folder" ? choice.row.name.replace(/^A /, "a ") : choice.row.name;
}

// The same name at the start of a sentence.
export function sentenceName(choice: Choice | null): string {
  const name = displayName(choice);
  return name.charAt(0).toUpperCase() + name.slice(1);
}

// Every offered service but channels, or a reconnected connection's own.
export function startServices(choice: Choice | null): string[] {
  if (choice?.kind !== "provider") return [];
  if (choice.reconnect) return choice.reconnect.services.filter((service) => service !== "background");
  return (offered[choice.provider] ?? []).map(([key]) => key).filter((key) => key !== "channels");
}

export function startVault(choice: Choice | null, vaults: { id: string }[]): string {
  if (choice?.kind === "provider" && choice.reconnect) return choice.reconnect.vault;
  const provider = choice?.kind === "provider" ? choice.provider : null;
  return firstVault(vaults, wantedVault(provider, choice?.kind === "row" ? choice.row : null));
}

// The service app the provider's sign-in needs and the user hasn't set up yet.
export function needsApp(provider: Provider, status: GoogleStatus | null): boolean {
  if (!status) return false;
  if (provider === "google") return !status.configured;
  if (provider === "spotify") return !status.spotify_configured;
  if (provider === "slack") return !status.slack_configured;
  return false;
}

// The accounts the account step names as already connected: those of a provider that allows
// several, when a new one is being added; none otherwise.
export function alreadyConnected(choice: Choice | null, status: GoogleStatus | null): string[] {
  if (choice?.kind !== "provider" || choice.reconnect || !allowsSeveral(choice.provider)) return [];
  return (status?.connections ?? []).filter((one) => one.provider === choice.provider).map((one) => one.account);
}

export interface AccountFields {
  token: string;
  clientId: string;
  clientSecret: string;
  ready: boolean; // the Telegram step finished
}

export function accountContinues(provider: Provider, status: GoogleStatus | null, fields: AccountFields): boolean {
  if (provider === "telegram" || provider === "whatsapp" || provider === "linkedin") return fields.ready;
  if (provider === "github") return fields.token.trim() !== "";
  if (!needsApp(provider, status)) return true;
  return fields.clientId.trim() !== "" && (provider !== "google" || fields.clientSecret.trim() !== "");
}

export function dataContinues(choice: Choice, services: string[], picked: string | null): boolean {
  if (choice.kind === "row") return picked !== null;
  if (choice.kind === "browser") return true;
  return !offered[choice.provider] || services.length > 0;
}

export type Cleanup = "cancel_sign_in" | "telegram_cancel" | "linkedin_close";

// What leaving the current choice asks the back end: a browser sign-in waiting while it
// connects is cancelled; leaving a Telegram or LinkedIn choice ends its sign-in.
export function closeCalls(step: Step, choice: Choice | null): Cleanup[] {
  if (step === "connecting") return ["cancel_sign_in"];
  return leaveCalls(choice);
}

export function leaveCalls(choice: Choice | null): Cleanup[] {
  if (choice?.kind !== "provider") return [];
  if (choice.provider === "telegram") return ["telegram_cancel"];
  if (choice.provider === "linkedin") return ["linkedin_close"];
  return [];
}

// The choices a reconnection starts from: its own "since" date, a full copy unless it reads
// anything live, new LinkedIn messages when it brought them in.
export interface Prefill {
  since: string;
  fullCopy: boolean;
  newMessages: boolean;
}

export function prefill(choice: Choice | null): Prefill {
  const again = choice?.kind === "provider" ? choice.reconnect : undefined;
  if (!again) return { since: "", fullCopy: false, newMessages: false };
  return {
    since: again.since ?? "",
    fullCopy: (again.live ?? []).length === 0,
    newMessages: again.services.includes("messages"),
  };
}

// LinkedIn's new messages are asked for only while the feature is live.
export function linkedinLive(feature: string, checked: boolean): boolean {
  return feature === "live" && checked;
}

// Only a browser sign-in that may still wait can be cancelled, before any progress.
export function cancellable(choice: Choice | null, progressed: boolean): boolean {
  if (progressed || choice?.kind !== "provider") return false;
  return ["google", "spotify", "notion", "slack"].includes(choice.provider);
}

const googleServices = ["gmail", "drive", "calendar", "contacts", "youtube"];

// Whether a "sync-progress" event is about what the wizard connects: the provider's own
// service (any of Google's five), the import's row, and a reconnected account in any letter
// case; other syncs (the background loop's, another account's) report on the screen.
export function progressMatches(choice: Choice | null, progress: Progress): boolean {
  if (choice?.kind === "row") return progress.service === choice.row.id;
  if (choice?.kind !== "provider") return false;
  const service = choice.provider === "google" ? googleServices.includes(progress.service) : progress.service === choice.provider;
  return service && (!choice.reconnect || progress.account.toLowerCase() === choice.reconnect.account.toLowerCase());
}

// The connecting step's line before the first progress event.
export function waitingLine(choice: Choice | null): string {
  if (choice?.kind === "row") return "Reading your export… large ones can take a few minutes.";
  const provider = choice?.kind === "provider" ? choice.provider : null;
  if (provider === "telegram" || provider === "whatsapp") return "Bringing in your chats…";
  if (provider === "google")
    return "Finish signing in in your browser. If Google says it hasn't verified this app, click Advanced, then Go to pemrik. Bringing in your data…";
  return "Finish signing in if your browser opened. Bringing in your data…";
}

// The title of the folder dialog "Folder…" opens: for a row that wants its export's folder,
// the row's own as "File…" has it; the folder row's dialog keeps the general title (none).
export function folderDialogTitle(row: Connector | null): string | undefined {
  return row && row.id !== "folder" ? `Choose your ${row.name} export` : undefined;
}

// The dialog of the WhatsApp step's "Choose folder…".
export const copiedWhatsappTitle = "Choose the copied WhatsApp for Mac folder";

// The done step's headline after an import: "1 chat added · 2.0 KB written", the row's unit
// singular for exactly one item. It counts what was read where the report counts that apart
// from its files (a month ledger holds many health days), else the files added.
export function importHeadline(unit: [string, string], report: { added: number; bytes_written: number; read?: number }): string {
  const items = report.read ?? report.added;
  return `${items.toLocaleString("en-US")} ${items === 1 ? unit[0] : unit[1]} added · ${formatBytes(report.bytes_written)} written`;
}

// Where "Open in Drive" goes: the path the connection answered, else the vault's folder.
export function openPath(path: string | null, vault: string): string {
  return path ?? `/${vault}`;
}

// The folder a provider's new connection fills: its only folder, or the vault's folder.
export function connectionPath(folders: string[], vault: string): string {
  return folders.length === 1 ? folders[0] : `/${vault}`;
}

// The services' own pages the account steps link to.
export const helpLinks = {
  githubToken: "https://github.com/settings/personal-access-tokens/new",
  googleConsole: "https://console.cloud.google.com/apis/credentials",
  spotifyDashboard: "https://developer.spotify.com/dashboard",
  slackApps: "https://api.slack.com/apps",
  telegramApps: "https://my.telegram.org/apps",
};

export type TelegramStage = "phone" | "code" | "password";

export interface TelegramFields {
  configured: boolean; // a Telegram app (api_id and api_hash) is set up already
  apiId: string;
  apiHash: string;
  phone: string;
  code: string;
  password: string;
}

const digits = (text: string) => (text.match(/\d/g) ?? []).length;

// Whether the Telegram step's button may send: a phone number of 6 digits or more, with an
// all-digit api_id and a 32-character api_hash unless the app is set up; a code of 5 digits
// or more; any password.
export function telegramSends(stage: TelegramStage, fields: TelegramFields): boolean {
  if (stage === "code") return digits(fields.code) >= 5;
  if (stage === "password") return fields.password !== "";
  const app = fields.configured || (/^\d+$/.test(fields.apiId.trim()) && fields.apiHash.trim().length === 32);
  return digits(fields.phone) >= 6 && app;
}

export type { WhatsappStatus };

// What the WhatsApp step says about the copied chats: what was found and whether it is old,
// or why nothing was found; the folder it shows; whether it offers "Check again".
export interface WhatsappView {
  found: string | null;
  stale: boolean;
  missing: string | null;
  problem: string | null;
  folder: string | null;
  recheck: boolean;
}

const day = 86_400_000;

export function whatsappView(status: WhatsappStatus, now: Date, locale?: string): WhatsappView {
  const shown = status.chosen || status.supported ? (status.folder ?? null) : null;
  const view: WhatsappView = { found: null, stale: false, missing: null, problem: null, folder: shown, recheck: status.supported };
  if (status.found) {
    const { chats, messages, newest } = status.found;
    const count = (n: number, noun: string) => `${n.toLocaleString(locale ?? "en-US")} ${noun}${n === 1 ? "" : "s"}`;
    const when = newest ? `, the newest from ${relativeTime(newest, now, locale)}` : "";
    view.found = `Found ${count(chats, "chat")} with ${count(messages, "message")}${when}. Continue to choose what comes in.`;
    const then = newest ? new Date(newest).getTime() : Number.NaN;
    view.stale = !Number.isNaN(then) && now.getTime() - then > day;
    return view;
  }
  if (status.problem) view.problem = status.problem;
  else if (status.chosen)
    view.missing =
      "That folder holds no chats of WhatsApp for Mac. Choose the copied folder group.net.whatsapp.WhatsApp.shared of WhatsApp for Mac.";
  else
    view.missing =
      "Copy the folder group.net.whatsapp.WhatsApp.shared of a WhatsApp for Mac linked to your phone, then choose it here.";
  return view;
}

// The first choice a catalogue row gives the wizard: its import, or (without an importer) its
// provider; none for a row coming soon.
export function rowChoice(row: Connector, linkedin: string): Choice | null {
  const opened = opens(row, linkedin);
  if (!opened) return null;
  return opened.kind === "import" ? { kind: "row", row } : { kind: "provider", provider: opened.provider };
}
