// One method per command of the program. Screens call these, never `invoke` with a name:
// a method's name is its command's in lower camel case, it takes the command's arguments
// in their declared order and sends them under their camelCase keys. The grouped wrappers
// (reading, faces, chats, models) drop the group word; the few methods that differ from
// the rule say how.
import { invoke, listen, type Unlisten } from "./ipc";

export type Mode = "active" | "archive" | "excluded";
export type Json = unknown;
export type CloudChoice = { settings: Json; credentials?: Json; test_only?: boolean };
export type Exchange = { question: string; answer: string };
export type AttachedPhoto = Record<string, unknown>;
export type ActivityFilter = Record<string, unknown>;

export interface Vault {
  id: string;
  name: string;
  isolated: boolean;
  files: number;
  bytes: number;
  services?: string[];
}

export interface DriveStatus {
  root: string;
  exists: boolean;
  locked: null | "you" | "no-key";
  vaults: Vault[];
  total_bytes: number;
  total_files: number;
}

export interface AccountUser {
  name: string;
  email: string;
}

export interface AccountStatus {
  available: boolean;
  // False when this build has no accounts address at all.
  set_up?: boolean;
  user: AccountUser | null;
}

export interface VaultDetail {
  id: string;
  name: string;
  icon: string | null;
  description: string | null;
  isolated: boolean;
}

export interface FolderLink {
  kind: "folder" | "browser";
  name: string;
  path: string;
  vault: string;
  browser?: string;
}

export interface ReadingProgress {
  running: boolean;
  done: number;
  total: number;
  photos: number;
  photos_total: number;
  photos_done: number;
  model: null | { done: number; total: number };
  errors: number;
}

export interface ReadingStatus {
  settings: { whole_mac: boolean; owns_vault: boolean; exclusions: string[] };
  progress: ReadingProgress;
  folders: { link: FolderLink; bytes: number; files: number; last_scan: number | null }[];
  photos_searchable: boolean;
  // Whether photo search is on, and where its model stands: a failed download keeps its sentence.
  photo_search?: { on: boolean; model: "ready" | "downloading" | "missing" | "failed"; failure: string | null };
}

export interface VaultEdit {
  id: string;
  name: string;
  icon?: string | null;
  description?: string | null;
  isolated?: boolean | null;
}

export interface CustomModel {
  id: string;
  name?: string | null;
  context_window?: number | null;
  tools?: boolean | null;
}

const call = invoke;

// Bytes of a reply as a number list (or a typed array) into base64, 8,192 bytes at a time
// so the argument list of `String.fromCharCode` stays small.
export function bytesToBase64(bytes: ArrayLike<number>): string {
  let text = "";
  for (let at = 0; at < bytes.length; at += 8192) {
    const slice = Array.prototype.slice.call(bytes, at, at + 8192) as number[];
    text += String.fromCharCode(...slice);
  }
  return btoa(text);
}

function replyBytes(reply: unknown): ArrayLike<number> | null {
  if (Array.isArray(reply) || reply instanceof Uint8Array) return reply;
  if (reply && typeof reply === "object") {
    const inner = (reply as { bytes?: unknown }).bytes;
    if (Array.isArray(inner)) return inner;
  }
  return null;
}

export const api = {
  // files, photos and storage
  setMode: (paths: string[], mode: Mode) => call("set_mode", { paths, mode }),
  storageModes: (scope = "/", totals = false) => call("storage_modes", { scope, totals }),
  modesOf: (paths: string[]) => call("modes_of", { paths }),
  storageStatus: () => call("storage_status"),
  bucketStorageStatus: () => call("storage_status"),
  chooseCloud: (choice: CloudChoice) => call("move_to_cloud", { choice }),
  testBucket: (choice: CloudChoice) => call("move_to_cloud", { choice: { ...choice, test_only: true } }),
  moveToCloud: () => call("move_to_cloud"),
  moveToMac: (deleteCloud = false) => call("move_to_mac", { deleteCloud }),
  syncCloudNow: () => call("sync_cloud_now"),
  storageRecoveryKey: () => call("storage_recovery_key"),
  exportDrive: (passphrase: string) => call("export_drive", { passphrase }),
  importDrive: (passphrase: string) => call("import_drive", { passphrase }),
  restoreBucket: (recoveryKey: string, choice: CloudChoice) => call("restore_cloud", { recoveryKey, choice }),
  restoreCloud: (recoveryKey: string) => call("restore_cloud", { recoveryKey }),
  addDevice: (deviceName: string) => call("add_device", { deviceName }),
  setupCloud: (choice: CloudChoice, code: string, recovery: boolean, deviceName: string, welcome: boolean) =>
    call("setup_cloud", { choice, code, recovery, deviceName, welcome }),
  driveStatus: () => call<DriveStatus>("drive_status"),
  createDrive: () => call("create_drive"),
  list: (path: string) => call("list", { path }),
  readText: (path: string, offset?: number, limit?: number) => call("read_text", { path, offset, limit }),
  details: (path: string) => call("details", { path }),
  search: (query: string, vaults?: string[], includeArchive = false) =>
    call("search_drive", { query, vaults, includeArchive }),
  openOriginal: (path: string) => call("open_original", { path }),
  originalsStatus: () => call("originals_status"),
  optimizeOriginals: (optimize: boolean, limitBytes: number) => call("optimize_originals", { optimize, limitBytes }),
  keepOnMac: (path: string, keep: boolean) => call("keep_on_mac", { path, keep }),
  prepareOriginal: (path: string) => call("prepare_original", { path }),
  photoPreview: async (path: string): Promise<string | null> => {
    const bytes = replyBytes(await call("photo_preview", { path }));
    return bytes && bytes.length > 0 ? `data:image/jpeg;base64,${bytesToBase64(bytes)}` : null;
  },
  reveal: (path: string) => call("reveal", { path }),
  renameItem: (path: string, name: string) => call("rename_item", { path, name }),
  moveItems: (paths: string[], to: string) => call("move_items", { paths, to }),
  copyItems: (paths: string[], to: string) => call("copy_items", { paths, to }),
  trashItems: (paths: string[]) => call("trash_items", { paths }),
  newFolder: (parent: string) => call("new_folder", { parent }),
  addFromComputer: (files: string[], to: string) => call("add_from_computer", { files, to }),
  copyToClipboard: (paths: string[]) => call("copy_to_clipboard", { paths }),
  pasteFiles: (to: string, cut: string[]) => call("paste_files", { to, cut }),
  createAlbum: (folder: string, name: string, paths: string[]) => call("create_album", { folder, name, paths }),
  albumAdd: (path: string, paths: string[]) => call("album_add", { path, paths }),
  albumRemove: (path: string, paths: string[]) => call("album_remove", { path, paths }),
  albumDownload: (path: string) => call("album_download", { path }),
  fileAccess: (path: string) => call("file_access", { path }),
  previewBytes: (path: string) => call("preview_bytes", { path }),
  copyText: (text: string) => call("copy_text", { text }),
  pickFolder: () => call<string | null>("pick_folder"),
  openLink: (url: string) => call("open_link", { url }),
  encryptionStatus: () => call("encryption_status"),
  encryptDrive: () => call("encrypt_drive"),
  unlockDrive: (recoveryKey?: string | null) => call("unlock_drive", { recoveryKey: recoveryKey ?? null }),
  lockDrive: () => call("lock_drive"),

  // Ask, AI settings and AI access
  apps: () => call("list_apps"),
  addApp: (name: string) => call("add_app", { name }),
  setVaultAccess: (app: string, vault: string, access: string) => call("set_vault_access", { app, vault, access }),
  revokeApp: (app: string) => call("revoke_app", { app }),
  removeApp: (app: string) => call("remove_app", { app }),
  vaultDetails: () => call<VaultDetail[]>("vault_details"),
  updateVault: (vault: VaultEdit) =>
    call("update_vault", {
      id: vault.id,
      name: vault.name,
      icon: vault.icon ?? "folder",
      description: vault.description ?? "",
      isolated: vault.isolated ?? false,
    }),
  createVault: (name: string, icon: string, description: string, isolated: boolean) =>
    call<string>("create_vault", { name, icon, description, isolated }),
  activity: (app: string | null | undefined, limit: number) => call("app_activity", { app, limit }),
  appSetup: (app: string) => call("app_setup", { app }),
  desktopLink: (app: string) => call("desktop_link", { app }),
  connectDesktop: (app: string) => call("connect_desktop", { app }),
  disconnectDesktop: (app: string) => call("disconnect_desktop", { app }),
  listFeatures: () => call("list_features"),
  setFeature: (name: string, value: string) => call("set_feature", { name, value }),
  speechStatus: () => call("speech_status"),
  askSpeech: () => call("ask_speech"),
  openSpeechSettings: () => call("open_speech_settings"),
  webStatus: () => call("web_status"),
  setWebAccess: (on: boolean) => call("set_web_access", { on }),
  setNgrokToken: (token: string) => call("set_ngrok_token", { token }),
  webLink: (app: string) => call("web_link", { app }),
  resetWebLink: (app: string) => call("reset_web_link", { app }),
  aiStatus: () => call("ai_status"),
  claudeCodeStatus: () => call("claude_code_status"),
  claudeCodeSignIn: () => call("claude_code_sign_in"),
  setAiKey: (key: string) => call("set_ai_key", { key }),
  forgetAiKey: () => call("forget_ai_key"),
  setAiModel: (model: string) => call("set_ai_model", { model }),
  chatgptSignIn: (allowPlan = false) => call("chatgpt_sign_in", { allowPlan }),
  chatgptSignOut: () => call("chatgpt_sign_out"),
  chatgptModels: () => call("chatgpt_models"),
  accountStatus: () => call<AccountStatus>("account_status"),
  accountSignUp: (name: string, email: string, password: string) =>
    call<AccountUser>("account_sign_up", { name, email, password }),
  accountSignIn: (email: string, password: string) => call<AccountUser>("account_sign_in", { email, password }),
  accountSignOut: () => call("account_sign_out"),
  setAiProvider: (provider: string) => call("set_ai_provider", { provider }),
  setChatgptModel: (model: string, name: string) => call("set_chatgpt_model", { model, name }),
  askAi: (question: string, vaults: string[], history: Exchange[]) => call("ask_ai", { question, vaults, history }),
  chatFindPerson: (record: Record<string, unknown>) => call("chat_find_person", record),
  readPickedImage: async (path: string): Promise<{ image: string; mime: string }> => {
    const reply = (await call("read_picked_image", { path })) as { bytes?: number[]; mime?: string } | null;
    return { image: bytesToBase64(replyBytes(reply) ?? []), mime: reply?.mime ?? "" };
  },
  activityFeed: (filter: ActivityFilter, before: string | null | undefined, limit: number) =>
    call("activity", { filter, before, limit }),
  addVault: (name: string) => call("add_vault", { name }),
  deleteVault: (id: string) => call("delete_vault", { id }),

  // connections and imports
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

  // events
  syncProgress: (handler: (payload: unknown) => void) => listen("sync-progress", handler),
  syncDone: (handler: (line: string) => void) => listen("sync-done", handler),
  storageProgress: (handler: (payload: unknown) => void) => listen("storage-progress", handler),
  originalProgress: (handler: (payload: unknown) => void) => listen("original-progress", handler),
  photosDone: (handler: (payload: unknown) => void) => listen("photos-done", handler),
  albumProgress: (handler: (payload: unknown) => void) => listen("album-progress", handler),
  chatEvent: (handler: (payload: unknown) => void) => listen("chat-event", handler),
};

// The whole-computer reading mode.
export const reading = {
  createDrive: (wholeMac: boolean, photos = false) => call("create_drive", { wholeMac, photos }),
  status: () => call<ReadingStatus>("reading_status"),
  mode: (enabled: boolean, photos = false) => call("reading_mode", { enabled, photos }),
  exclusions: (exclusions: string[]) => call("reading_exclusions", { exclusions }),
  scan: () => call("reading_scan"),
};

export const faces = {
  status: () => call("face_status"),
  setOn: (on: boolean) => call("set_face_search", { on }),
  deleteAll: () => call("delete_face_data"),
  detect: (image: string) => call("detect_faces", { image }),
  find: (image: string, face?: number | null) => call("find_person", { image, face }),
  findNamed: (name: string) => call("find_person_named", { name }),
  name: (name: string, faceIds: string[]) => call("name_person", { name, faceIds }),
  rename: (old: string, next: string) => call("rename_person", { old, new: next }),
  forget: (name: string) => call("forget_person", { name }),
  list: () => call("list_people"),
  preview: (path: string) => call("photo_preview", { path }),
  download: (path: string) => call("prepare_original", { path }),
  progress: (handler: (payload: unknown) => void): Promise<Unlisten> => listen("faces-progress", handler),
};

export interface ChatMessage {
  chatId?: string | null;
  parentId?: string | null;
  text: string;
  vaults: string[];
  model?: string | null;
  includeArchive?: boolean | null;
  photo?: AttachedPhoto | null;
}

export const chats = {
  list: () => call("chat_list"),
  load: (id: string) => call("chat_load", { id }),
  send: (message: ChatMessage) => call("chat_send", message as unknown as Record<string, unknown>),
  regenerate: (chatId: string, userId: string, model?: string | null, includeArchive = false, vaults?: string[]) =>
    call("chat_regenerate", { chatId, userId, model, includeArchive, vaults }),
  edit: (chatId: string, messageId: string, text: string, includeArchive = false, vaults?: string[]) =>
    call("chat_edit", { chatId, messageId, text, includeArchive, vaults }),
  stop: (chatId: string) => call("chat_stop", { chatId }),
  show: (chatId: string, messageId: string) => call("chat_show", { chatId, messageId }),
  rename: (chatId: string, title: string) => call("chat_rename", { chatId, title }),
  delete: (chatId: string) => call("chat_delete", { chatId }),
  approve: (chatId: string, requestId: string, allow: boolean) => call("chat_approve", { chatId, requestId, allow }),
};

export const models = {
  list: () => call("list_models"),
  setKey: (name: string, key: string) => call("set_endpoint_key", { name, key }),
  setUrl: (name: string, url: string) => call("set_endpoint_url", { name, url }),
  setDefault: (id: string) => call("set_default_model", { id }),
  serviceModels: (name: string) => call("service_models", { name }),
  addModel: (endpoint: string, model: CustomModel) =>
    call("add_custom_model", {
      endpoint,
      model: model.id,
      name: model.name ?? null,
      contextWindow: model.context_window ?? null,
      tools: model.tools ?? null,
    }),
  removeModel: (id: string) => call("remove_custom_model", { id }),
  removeService: (name: string) => call("remove_endpoint", { name }),
};
