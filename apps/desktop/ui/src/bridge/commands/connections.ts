// The wrappers of the connections area: connected accounts, imports and linked folders.
import { invoke, subscription } from "../ipc";

// One row of what `connections.connectors` answers: a source that can be brought in, and the
// accounts already filed from it as [vault, account folder].
export interface Connector {
  id: string;
  name: string;
  category: string;
  service: string;
  brings: string;
  steps: string[];
  url: string | null;
  accepts: string[];
  live: string | null;
  default_vault: string;
  unit: [string, string];
  accounts: [string, string][];
  // A pick of its kind can be brought in: the row has an importer (or is the folder row).
  importable: boolean;
}

// One connected account as the settings keep it.
export interface Connection {
  provider: string;
  account: string;
  vault: string;
  services: string[];
  since?: string;
  last_sync?: string;
  live?: string[];
  recent_days?: number;
}

// What `connections.googleStatus` answers: which service apps are set up, and the accounts.
export interface GoogleStatus {
  configured: boolean;
  spotify_configured: boolean;
  spotify_redirect_uri: string;
  slack_configured: boolean;
  slack_redirect_uri: string;
  slack_scopes: string[];
  telegram_configured: boolean;
  linkedin: "live" | "archive" | "off" | string;
  connections: Connection[];
}

// One account of what `connections.connectionDetails` answers.
export interface ConnectionDetails {
  key: string;
  paused: boolean;
  files: number;
  bytes: number;
  folders: string[];
  problem: string | null;
}

// What an import filed.
export interface ImportReport {
  added: number;
  updated: number;
  unchanged: number;
  texts_extracted: number;
  photos_indexed: number;
  bytes_written: number;
  info: string[];
  warnings: string[];
  // What the source brings (days, activities) read, where each file holds many of them (a
  // health month ledger): the other counts are files then.
  read?: number;
}

// What `connections.importData` answers: its one-line summary and its report.
export interface ImportOutcome {
  summary: string;
  report: ImportReport;
}

// What the Telegram sign-in's code and password steps answer: whether a password is wanted
// next, and its hint.
export interface TelegramSignInStep {
  password: boolean;
  hint: string | null;
}

// What `connections.linkedinSignedIn` answers while someone is signed in.
export interface LinkedinMember {
  name: string;
  public_id: string | null;
}

// One linked folder or browser of what `connections.links` answers.
export interface LinkInfo {
  path: string;
  kind: "folder" | "browser";
  // the folder on this computer, or the browser's name
  target: string;
}

// What `connections.whatsappStatus` answers.
export interface WhatsappStatus {
  supported: boolean;
  installed: boolean;
  problem: string | null;
  found: { chats: number; messages: number; newest: string | null } | null;
  // The folder read: the one chosen, else where a copy laid out as the app keeps it would lie.
  folder: string | null;
  chosen: boolean;
}

const call = invoke;

export const connections = {
  pickExport: (name: string, extensions: string[]) => call<string | null>("pick_export", { name, extensions }),
  connectors: () => call<Connector[]>("connectors"),
  importData: (connector: string, source: string, vault: string, account?: string | null) =>
    call<ImportOutcome>("import_data", { connector, source, vault, account }),
  importDataDetails: (connector: string, source: string, vault: string, account?: string | null) =>
    call<ImportOutcome>("import_data", { connector, source, vault, account }),
  googleStatus: () => call<GoogleStatus>("google_status"),
  setGoogleClient: (clientId: string, clientSecret: string) => call<null>("set_google_client", { clientId, clientSecret }),
  connectGoogle: (vault: string, services: string[], since?: string | null) =>
    call<string>("connect_google", { vault, services, since }),
  connectGoogleSelection: (vault: string, services: string[], since: string | null | undefined, fullCopy: boolean) =>
    call<string>("connect_google", { vault, services, since, fullCopy }),
  cancelSignIn: () => call<null>("cancel_sign_in"),
  setSpotifyClient: (clientId: string) => call<null>("set_spotify_client", { clientId }),
  connectSpotify: (vault: string) => call<string>("connect_spotify", { vault }),
  connectSpotifySelection: (vault: string, services: string[]) => call<string>("connect_spotify", { vault, services }),
  connectGithub: (vault: string, token: string) => call<string>("connect_github", { vault, token }),
  connectGithubSelection: (vault: string, token: string, services: string[]) =>
    call<string>("connect_github", { vault, token, services }),
  setTelegramApp: (apiId: number, apiHash: string) => call<null>("set_telegram_app", { apiId, apiHash }),
  telegramSendCode: (phone: string) => call<null>("telegram_send_code", { phone }),
  telegramCode: (code: string) => call<TelegramSignInStep>("telegram_code", { code }),
  telegramPassword: (password: string) => call<TelegramSignInStep>("telegram_password", { password }),
  telegramCancel: () => call<null>("telegram_cancel"),
  connectTelegram: (vault: string, services: string[]) => call<string>("connect_telegram", { vault, services }),
  linkedinOpen: () => call<null>("linkedin_open"),
  linkedinSignedIn: () => call<LinkedinMember | null>("linkedin_signed_in"),
  connectLinkedin: (vault: string, live: boolean) => call<string>("connect_linkedin", { vault, live }),
  linkedinShowArchive: () => call<null>("linkedin_show_archive"),
  linkedinClose: () => call<null>("linkedin_close"),
  syncNow: (account?: string | null) => call<string[]>("sync_now", { account }),
  disconnectAccount: (account: string) => call<null>("disconnect_account", { account }),
  connectionDetails: () => call<ConnectionDetails[]>("connection_details"),
  pauseConnection: (account: string, paused: boolean) => call<null>("pause_connection", { account, paused }),
  moveConnection: (account: string, vault: string) => call<null>("move_connection", { account, vault }),
  disconnectConnection: (account: string, deleteData: boolean) =>
    call<null>("disconnect_connection", { account, deleteData }),
  setSlackClient: (clientId: string, clientSecret?: string | null) =>
    call<null>("set_slack_client", { clientId, clientSecret }),
  setLive: (account: string, live: string[], recentDays: number | null | undefined, removeCopy: boolean) =>
    call<null>("set_live", { account, live, recentDays, removeCopy }),
  connectNotion: (vault: string) => call<string>("connect_notion", { vault }),
  connectSlack: (vault: string) => call<string>("connect_slack", { vault }),
  links: () => call<LinkInfo[]>("links"),
  installedBrowsers: () => call<[string, string][]>("installed_browsers"),
  linkFolder: (source: string, vault: string) => call<string>("link_folder", { source, vault }),
  linkBrowser: (browser: string, vault: string) => call<string>("link_browser", { browser, vault }),
  unlink: (path: string) => call<null>("unlink", { path }),
  connectWhatsapp: (vault: string, services: string[]) => call<string>("connect_whatsapp", { vault, services }),
  whatsappStatus: () => call<WhatsappStatus>("whatsapp_status"),
  setWhatsappFolder: (folder: string) => call<null>("set_whatsapp_folder", { folder }),

  // events
  syncProgress: subscription("sync-progress"),
  syncDone: subscription("sync-done"),
};
