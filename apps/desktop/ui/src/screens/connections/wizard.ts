// The connect wizard's rules apart from its drawing: where it starts for a first choice, the
// services offered and chosen at first, when "Continue" is enabled, and what closing it asks
// the back end to end.
import { firstVault, opens, providerName, wantedVault, type Connection, type Connector, type GoogleStatus, type Provider } from "./format";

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

export function displayName(choice: Choice | null): string {
  if (!choice) return "an account";
  if (choice.kind === "provider") return providerName(choice.provider);
  return choice.kind === "row" ? choice.row.name : choice.name;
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

// What closing the wizard asks the back end: a browser sign-in waiting while it connects is
// cancelled; leaving a Telegram choice drops its sign-in.
export function closeCalls(step: Step, choice: Choice | null): ("cancel_sign_in" | "telegram_cancel")[] {
  const calls: ("cancel_sign_in" | "telegram_cancel")[] = [];
  if (step === "connecting") calls.push("cancel_sign_in");
  else if (choice?.kind === "provider" && choice.provider === "telegram") calls.push("telegram_cancel");
  return calls;
}

// The first choice a catalogue row gives the wizard; none for a row coming soon.
export function rowChoice(row: Connector, linkedin: string): Choice | null {
  const opened = opens(row, linkedin);
  if (!opened) return null;
  return opened.kind === "folder" ? { kind: "row", row } : { kind: "provider", provider: opened.provider };
}
