// The wrappers of the files area: files, photos and storage, the whole-computer reading
// mode and face search, with the replies the screens read.
import { invoke, listen, type Unlisten } from "../ipc";
import { bytesToBase64, replyBytes } from "./bytes";

export type Mode = "active" | "archive" | "excluded";
export type Json = unknown;
export type CloudChoice = { settings: Json; credentials?: Json; test_only?: boolean };

// One source folder of a vault in the drive status: its size and its number of accounts.
export interface ServiceUsage {
  service: string;
  accounts: number;
  files: number;
  bytes: number;
}

// A PDF's first pages drawn as pictures: how many pages it has, and each drawn page as PNG
// bytes in Base64.
export interface PdfPreview {
  pages: number;
  shown: { page: number; width: number; height: number; png: string }[];
}

export interface Vault {
  id: string;
  name: string;
  isolated: boolean;
  files: number;
  bytes: number;
  services?: ServiceUsage[];
}

// What `files.driveStatus` answers.
export interface DriveStatus {
  root: string;
  exists: boolean;
  locked: null | "you" | "no-key";
  vaults: Vault[];
  total_bytes: number;
  total_files: number;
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

// What `reading.status` answers.
export interface ReadingStatus {
  settings: { whole_computer: boolean; owns_vault: boolean; exclusions: string[] };
  progress: ReadingProgress;
  folders: { link: FolderLink; bytes: number; files: number; last_scan: number | null }[];
  photos_searchable: boolean;
  // Whether photo search is on, and where its model stands: a failed download keeps its sentence.
  photo_search?: { on: boolean; model: "ready" | "downloading" | "missing" | "failed"; failure: string | null };
}

const call = invoke;

export const files = {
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
  pdfPreview: (path: string) => call<PdfPreview>("pdf_preview", { path }),
  copyText: (text: string) => call("copy_text", { text }),
  pickFolder: () => call<string | null>("pick_folder"),
  openLink: (url: string) => call("open_link", { url }),
  encryptionStatus: () => call("encryption_status"),
  encryptDrive: () => call("encrypt_drive"),
  // Null once the drive is open; a notice when it is open but the keyring didn't keep the key.
  unlockDrive: (recoveryKey?: string | null) => call<{ notice: string } | null>("unlock_drive", { recoveryKey: recoveryKey ?? null }),
  lockDrive: () => call("lock_drive"),

  // events
  storageProgress: (handler: (payload: unknown) => void) => listen("storage-progress", handler),
  originalProgress: (handler: (payload: unknown) => void) => listen("original-progress", handler),
  photosDone: (handler: (payload: unknown) => void) => listen("photos-done", handler),
  albumProgress: (handler: (payload: unknown) => void) => listen("album-progress", handler),
};

// The whole-computer reading mode.
export const reading = {
  createDrive: (wholeComputer: boolean, photos = false) => call("create_drive", { wholeComputer, photos }),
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

// Face search replies: what `faces.status` and `faces.list` answer, and a "faces-progress"
// payload (the catch-up's progress, or its error or stopped object).
export interface FaceStatus {
  on: boolean;
  indexed_count: number;
  model_ready: boolean;
}

export interface Person {
  name: string;
  face_ids: string[];
}

export interface FacesProgress {
  phase: string;
  completed?: number;
  total?: number;
  bytes?: number;
  error?: string;
}
