// What the Connections screen and its connect wizard show, worked out from the commands'
// replies: provider names and service labels, the catalogue's groups and what a row opens,
// a connection's lines, sizes and times, the provider rows and the wizard's first vault.
import { formatBytes } from "../../shared/sizes";
import type { Connection, ConnectionDetails, Connector, GoogleStatus, SyncProgress } from "../../bridge/commands";

export type Provider = "google" | "spotify" | "github" | "telegram" | "whatsapp" | "linkedin" | "notion" | "slack";
export const providers: Provider[] = ["google", "spotify", "github", "telegram", "whatsapp", "linkedin", "notion", "slack"];

// The records the commands answer are the bridge's.
export type { Connection, ConnectionDetails, Connector, GoogleStatus };

// A "sync-progress" payload.
export type Progress = SyncProgress;

const names: Record<Provider, string> = {
  google: "Google",
  spotify: "Spotify",
  github: "GitHub",
  telegram: "Telegram",
  whatsapp: "WhatsApp",
  linkedin: "LinkedIn",
  notion: "Notion",
  slack: "Slack",
};

const labels: Record<string, Record<string, string>> = {
  google: { gmail: "Gmail", drive: "Google Drive", calendar: "Calendar", contacts: "Contacts", youtube: "YouTube" },
  spotify: { listening: "listening", library: "library", playlists: "playlists", top: "top tracks" },
  github: { repos: "repositories", starred: "stars", issues: "issues and pull requests", gists: "gists" },
  telegram: { chats: "chats", groups: "groups", channels: "channels" },
  whatsapp: { chats: "chats", groups: "groups", background: "opened in the background" },
};

export function isProvider(word: string | null | undefined): word is Provider {
  return !!word && (providers as string[]).includes(word);
}

export function providerName(provider: string): string {
  return isProvider(provider) ? names[provider] : provider;
}

export function connectionKey(connection: Pick<Connection, "provider" | "account">): string {
  return `${connection.provider}:${connection.account}`;
}

// "Gmail (live), Calendar": each service by its label, the live ones marked.
export function servicesLine(connection: Connection): string {
  const own = labels[connection.provider] ?? {};
  return connection.services.map((service) => (own[service] ?? service) + (connection.live?.includes(service) ? " (live)" : "")).join(", ");
}

export const groups: [string, string][] = [
  ["ai", "AI chats"],
  ["google", "Google"],
  ["messages", "Messages"],
  ["email", "Email"],
  ["social", "Social"],
  ["media", "Music, video & books"],
  ["notes", "Notes, calendars & contacts"],
  ["money", "Money & payments"],
  ["health", "Health & fitness"],
  ["shopping", "Orders & shopping"],
  ["browsing", "Browsing"],
  ["files", "Files"],
];

// The provider a row names, whose sign-in brings the same data live: its `live` value when
// that is a provider, else its id for the five that stand for themselves; never LinkedIn
// while its feature is off.
export function namedProvider(row: Pick<Connector, "id" | "live">, linkedin: string): Provider | null {
  let provider: Provider | null = null;
  if (isProvider(row.live)) provider = row.live;
  else if (["spotify", "telegram", "linkedin", "notion", "slack"].includes(row.id)) provider = row.id as Provider;
  return provider === "linkedin" && linkedin === "off" ? null : provider;
}

// What a catalogue row opens: the import step (for the folder row, linking or copying it),
// with the provider it can sign in to instead; else, without an importer, that provider's
// sign-in; else nothing yet.
export type Opens = { kind: "import"; folder: boolean; live: Provider | null } | { kind: "provider"; provider: Provider } | null;

export function opens(row: Pick<Connector, "id" | "live" | "importable">, linkedin: string): Opens {
  if (row.id === "folder") return { kind: "import", folder: true, live: null };
  const provider = namedProvider(row, linkedin);
  if (row.importable) return { kind: "import", folder: false, live: provider };
  return provider ? { kind: "provider", provider } : null;
}

// The word after a row's name in the wizard's list of services.
export function serviceLabel(row: Pick<Connector, "id" | "live" | "importable">, linkedin: string): string {
  const what = opens(row, linkedin);
  if (!what) return "Coming soon";
  if (what.kind === "import") return what.folder ? "Folder" : "Export";
  return what.provider === "whatsapp" ? "Copied chats or export" : "Sign in";
}

// How many places the screen's intro says a person can bring in: the rows that open something.
export function placesCount(rows: Pick<Connector, "id" | "live" | "importable">[], linkedin: string): number {
  return rows.filter((row) => opens(row, linkedin) !== null).length;
}

// One account per computer for WhatsApp and one for LinkedIn; several for the rest.
export function allowsSeveral(provider: Provider): boolean {
  return provider !== "whatsapp" && provider !== "linkedin";
}

export function matches(row: Pick<Connector, "id" | "name" | "brings">, query: string): boolean {
  const wanted = query.trim().toLowerCase();
  return `${row.name} ${row.brings} ${row.id}`.toLowerCase().includes(wanted);
}

const short = (date: Date, year: boolean, locale?: string) =>
  date.toLocaleDateString(locale ?? "en-US", { month: "short", day: "numeric", ...(year ? { year: "numeric" } : {}) });

// "just now", "{m} min ago", "{h} h ago", else the short date (with the year of another year).
export function relativeTime(when: string, now: Date, locale?: string): string {
  const then = new Date(when);
  if (Number.isNaN(then.getTime())) return when;
  const seconds = Math.max(0, (now.getTime() - then.getTime()) / 1000);
  if (seconds < 60) return "just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)} min ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)} h ago`;
  return short(then, then.getFullYear() !== now.getFullYear(), locale);
}

export function syncedLine(connection: Connection, now: Date, locale?: string): string {
  if (connection.provider === "notion" || connection.provider === "slack") return "searched live";
  return connection.last_sync ? `synced ${relativeTime(connection.last_sync, now, locale)}` : "not synced yet";
}

export function storedLine(details: ConnectionDetails | undefined, locale?: string): string {
  if (!details) return "Measuring stored files…";
  const files = details.files.toLocaleString(locale ?? "en-US");
  return `${files} ${details.files === 1 ? "file" : "files"} · ${formatBytes(details.bytes)} stored`;
}

// Whether the connection is syncing: its "Sync now" runs, or the latest progress is its own.
export function isSyncing(connection: Connection, syncingKey: string | null, progress: Progress | null): boolean {
  if (syncingKey === connectionKey(connection)) return true;
  // Accounts that differ only in letter case are one account.
  if (!progress || progress.account.toLowerCase() !== connection.account.toLowerCase()) return false;
  return connection.provider === "google" ? connection.services.includes(progress.service) : progress.service === connection.provider;
}

export function stateWord(syncing: boolean, details: ConnectionDetails | undefined): string {
  if (syncing) return "Syncing…";
  if (details?.paused) return "Paused";
  if (details?.problem) return "Needs attention";
  return "Connected";
}

// "Reading mail · 3 of 1,200": the phase, with the count once a total is known.
export function phaseLine(progress: Progress, locale?: string): string {
  const count = progress.total > 0 ? ` · ${progress.done.toLocaleString(locale ?? "en-US")} of ${progress.total.toLocaleString(locale ?? "en-US")}` : "";
  return `${progress.phase}${count}`;
}

export function progressLine(progress: Progress, locale?: string): string {
  return `${progress.account}: ${phaseLine(progress, locale)}`;
}

const invitations: Record<Provider, string> = {
  google: "Gmail, Drive, Calendar, Contacts and YouTube — sign in with Google in your browser",
  spotify: "What you play, your library and playlists — sign in with Spotify",
  github: "Your repositories, stars, issues, pull requests and gists — with a token",
  telegram: "Your chats and groups — sign in with your phone number",
  whatsapp: "Your chats and groups — read from the copied chats of WhatsApp for Mac, or from an exported chat",
  linkedin: "Your messages, connections and history — sign in to LinkedIn inside Pemrik",
  notion: "Your pages, searched live through Notion — nothing copied, nothing to set up",
  slack: "Your messages, searched live through Slack — with your own Slack app",
};

export interface ProviderRow {
  provider: Provider;
  title: string;
  text: string;
  action: string;
}

// The rows for connecting a provider, after the connections.
export function providerRows(connections: Connection[], linkedin: string): ProviderRow[] {
  const rows: ProviderRow[] = [];
  for (const provider of providers) {
    const has = connections.some((connection) => connection.provider === provider);
    if (provider === "linkedin" && linkedin === "off") continue;
    if (has && !allowsSeveral(provider)) continue;
    const name = names[provider];
    rows.push({
      provider,
      title: has ? `Connect another ${name} account` : `Connect ${name}`,
      text: invitations[provider],
      action: has ? "Add account" : "Connect",
    });
  }
  return rows;
}

// The vault a new connection goes to at first: the wanted one when it exists (never the
// about-me vault), else the first other vault, else the wanted id.
export function firstVault(vaults: { id: string }[], wanted: string): string {
  const usable = vaults.filter((vault) => vault.id !== "persona");
  if (usable.some((vault) => vault.id === wanted)) return wanted;
  return usable[0]?.id ?? wanted;
}

export function wantedVault(provider: Provider | null, row: Pick<Connector, "default_vault"> | null): string {
  if (row?.default_vault) return row.default_vault;
  return provider === "github" || provider === "linkedin" ? "work" : "personal";
}

// The import step's "Already imported: …" line: each account with its vault's name (its id
// when the vault is gone).
export function importedLine(accounts: [string, string][], vaults: { id: string; name: string }[]): string | null {
  if (accounts.length === 0) return null;
  const named = accounts.map(([vault, account]) => `${account} (${vaults.find((one) => one.id === vault)?.name ?? vault})`);
  return `Already imported: ${named.join(", ")}. A newer export updates it.`;
}

// The card's "Added · …" line: the only account, or how many.
export function addedLine(accounts: [string, string][]): string | null {
  if (accounts.length === 0) return null;
  return `Added · ${accounts.length === 1 ? accounts[0][1] : `${accounts.length} accounts`}`;
}

// The folder links the links panel lists: all of kind "folder" but those the whole-computer
// mode made while it is on (its settings list them apart). The two meet on the folder of this
// computer: a link's target, a reading folder's own path.
export function folderLinks<T extends { kind: string; target: string }>(
  links: T[],
  reading: { settings: { whole_computer: boolean }; folders: { link: { path?: string } }[] } | null,
): T[] {
  const whole = new Set(reading?.settings.whole_computer ? reading.folders.map((folder) => folder.link.path) : []);
  return links.filter((link) => link.kind === "folder" && !whole.has(link.target));
}

// How soon to ask for the whole-computer reading status again: often while its scan runs.
export function readingPoll(running: boolean): number {
  return running ? 1500 : 8000;
}
