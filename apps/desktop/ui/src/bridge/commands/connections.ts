// The wrappers of the connections area: connected accounts, imports and linked folders.
import { invoke, listen } from "../ipc";

const call = invoke;

export const connections = {
  pickExport: (name: string, extensions: string[]) => call("pick_export", { name, extensions }),
  connectors: () => call("connectors"),
  importData: (connector: string, source: string, vault: string, account?: string | null) =>
    call("import_data", { connector, source, vault, account }),
  importDataDetails: (connector: string, source: string, vault: string, account?: string | null) =>
    call("import_data", { connector, source, vault, account }),
  googleStatus: () => call("google_status"),
  setGoogleClient: (clientId: string, clientSecret: string) => call("set_google_client", { clientId, clientSecret }),
  connectGoogle: (vault: string, services: string[], since?: string | null) =>
    call("connect_google", { vault, services, since }),
  connectGoogleSelection: (vault: string, services: string[], since: string | null | undefined, fullCopy: boolean) =>
    call("connect_google", { vault, services, since, fullCopy }),
  cancelSignIn: () => call("cancel_sign_in"),
  setSpotifyClient: (clientId: string) => call("set_spotify_client", { clientId }),
  connectSpotify: (vault: string) => call("connect_spotify", { vault }),
  connectSpotifySelection: (vault: string, services: string[]) => call("connect_spotify", { vault, services }),
  connectGithub: (vault: string, token: string) => call("connect_github", { vault, token }),
  connectGithubSelection: (vault: string, token: string, services: string[]) =>
    call("connect_github", { vault, token, services }),
  setTelegramApp: (apiId: number, apiHash: string) => call("set_telegram_app", { apiId, apiHash }),
  telegramSendCode: (phone: string) => call("telegram_send_code", { phone }),
  telegramCode: (code: string) => call("telegram_code", { code }),
  telegramPassword: (password: string) => call("telegram_password", { password }),
  telegramCancel: () => call("telegram_cancel"),
  connectTelegram: (vault: string, services: string[]) => call("connect_telegram", { vault, services }),
  linkedinOpen: () => call("linkedin_open"),
  linkedinSignedIn: () => call("linkedin_signed_in"),
  connectLinkedin: (vault: string, live: boolean) => call("connect_linkedin", { vault, live }),
  linkedinShowArchive: () => call("linkedin_show_archive"),
  linkedinClose: () => call("linkedin_close"),
  syncNow: (account?: string | null) => call("sync_now", { account }),
  disconnectAccount: (account: string) => call("disconnect_account", { account }),
  connectionDetails: () => call("connection_details"),
  pauseConnection: (account: string, paused: boolean) => call("pause_connection", { account, paused }),
  moveConnection: (account: string, vault: string) => call("move_connection", { account, vault }),
  disconnectConnection: (account: string, deleteData: boolean) =>
    call("disconnect_connection", { account, deleteData }),
  setSlackClient: (clientId: string, clientSecret?: string | null) =>
    call("set_slack_client", { clientId, clientSecret }),
  setLive: (account: string, live: string[], recentDays: number | null | undefined, removeCopy: boolean) =>
    call("set_live", { account, live, recentDays, removeCopy }),
  connectNotion: (vault: string) => call("connect_notion", { vault }),
  connectSlack: (vault: string) => call("connect_slack", { vault }),
  links: () => call("links"),
  installedBrowsers: () => call("installed_browsers"),
  linkFolder: (source: string, vault: string) => call("link_folder", { source, vault }),
  linkBrowser: (browser: string, vault: string) => call("link_browser", { browser, vault }),
  unlink: (path: string) => call("unlink", { path }),
  connectWhatsapp: (vault: string, services: string[]) => call("connect_whatsapp", { vault, services }),
  whatsappStatus: () => call("whatsapp_status"),
  setWhatsappFolder: (folder: string) => call("set_whatsapp_folder", { folder }),

  // events
  syncProgress: (handler: (payload: unknown) => void) => listen("sync-progress", handler),
  syncDone: (handler: (line: string) => void) => listen("sync-done", handler),
};
