// The wrappers of the files area: files, photos and storage, the whole-computer reading
// mode and face search, with the replies the screens read.
import { invoke, subscription } from "../ipc";
import { bytesToBase64, replyBytes } from "./bytes";

export type Mode = "active" | "archive" | "excluded";
export type Json = unknown;
export type CloudChoice = { settings: Json; credentials?: Json; test_only?: boolean };

// Bytes as the window hands them to the page (a typed array, or an object of numbered
// bytes); `replyBytes` reads them.
export type WindowBytes = ArrayLike<number> | ArrayBuffer | ArrayBufferView | Record<number, number>;

// What a photo says about itself, as photo search finds it.
export interface PhotoInfo {
  // "YYYY-MM-DD HH:MM:SS" by the camera's clock
  taken?: string;
  // latitude, longitude
  place?: [number, number];
  camera?: string;
  lens?: string;
  // width, height
  pixels?: [number, number];
  software?: string;
  caption?: string;
}

// One item of a folder, as `files.list` answers them.
export interface Entry {
  path: string;
  name: string;
  kind: "folder" | "file";
  size?: number;
  modified?: string;
  searchable?: boolean;
  live?: boolean;
  photo?: PhotoInfo;
}

export type TextSource = "original" | "extracted" | "live";

// What `files.readText` answers: a window of a file's text lines.
export interface TextWindow {
  path: string;
  source: TextSource;
  start_line: number;
  total_lines: number;
  lines: string[];
  truncated: boolean;
}

// What `files.details` answers.
export interface Details {
  path: string;
  kind: "file" | "folder";
  size?: number;
  modified?: string;
  vault?: string;
  service?: string;
  account?: string;
  file_type?: string;
  text?: TextSource;
  headers?: Record<string, unknown>;
  // a folder's number of items
  items?: number;
  // the service's web address of an item read live
  link?: string;
}

// One matching line of a search hit.
export interface SearchLine {
  path: string;
  line: number;
  text: string;
  context?: true;
}

// One file a search found: the terms it holds and up to three of its lines.
export interface SearchHit {
  path: string;
  terms_found: string[];
  lines: SearchLine[];
}

// What `files.search` answers: the best hits first.
export interface DriveSearch {
  terms: string[];
  stems: string[];
  hits: SearchHit[];
  files_searched: number;
}

// What the commands that change several items answer: the paths they gave, and one
// "label: sentence" for each item that failed.
export interface Changed {
  paths: string[];
  errors: string[];
}

// What `files.storageModes` answers: totals (0 unless asked for) and the mode of each item
// of the scope.
export interface StorageModes {
  active: number;
  archive: number;
  excluded: number;
  modes: Record<string, Mode>;
}

export interface StorageSettings {
  location: "computer" | "cloud";
  provider: "stand-in" | "s3";
  drive_id: string | null;
  endpoint: string;
  region: string;
  bucket: string;
  addressing: "path" | "virtual-host";
}

// What `files.storageStatus` answers.
export interface StorageStatus {
  location: StorageSettings["location"];
  provider: StorageSettings["provider"];
  settings: StorageSettings;
  drive_id: string | null;
  last_synced: string | null;
  recovery_available: boolean;
  // where the preview keeps its copy on this computer; null without a data folder
  stand_in_folder: string | null;
}

// What `files.originalsStatus` answers.
export interface OriginalsStatus {
  settings: { optimize: boolean; limit_bytes: number };
  pins: string[];
  local_bytes: number;
  evicted_bytes: number;
  freeable_bytes: number;
}

// What `files.addDevice` answers: the pairing code and when it expires (Unix seconds).
export interface Invitation {
  code: string;
  expires: number;
}

// One app's access to a file, as `files.fileAccess` answers.
export interface AccessRow {
  id: string;
  name: string;
  readable: boolean;
  reason: string;
}

// What `files.encryptionStatus` answers.
export interface EncryptionStatus {
  state: "plain" | "locked" | "unlocked";
  supported: boolean;
}

// What `files.encryptDrive` answers.
export interface Encrypted {
  recovery_key: string;
  backup: string;
}

// One source folder of a vault in the drive status: its size and its number of accounts.
export interface ServiceUsage {
  service: string;
  accounts: number;
  files: number;
  bytes: number;
}

export interface Vault {
  id: string;
  name: string;
  isolated: boolean;
  files: number;
  bytes: number;
  services: ServiceUsage[];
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
  // none for a link without a folder of its own
  path?: string;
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
  photo_search: { on: boolean; model: "ready" | "downloading" | "missing" | "failed"; failure: string | null };
}

const call = invoke;

export const files = {
  setMode: (paths: string[], mode: Mode) => call<Changed>("set_mode", { paths, mode }),
  storageModes: (scope = "/", totals = false) => call<StorageModes>("storage_modes", { scope, totals }),
  modesOf: (paths: string[]) => call<Record<string, Mode>>("modes_of", { paths }),
  storageStatus: () => call<StorageStatus>("storage_status"),
  bucketStorageStatus: () => call<StorageStatus>("storage_status"),
  chooseCloud: (choice: CloudChoice) => call<null>("move_to_cloud", { choice }),
  testBucket: (choice: CloudChoice) => call<null>("move_to_cloud", { choice: { ...choice, test_only: true } }),
  moveToCloud: () => call<null>("move_to_cloud"),
  moveToMac: (deleteCloud = false) => call<null>("move_to_mac", { deleteCloud }),
  syncCloudNow: () => call<null>("sync_cloud_now"),
  storageRecoveryKey: () => call<string>("storage_recovery_key"),
  exportDrive: (passphrase: string) => call<string | null>("export_drive", { passphrase }),
  importDrive: (passphrase: string) => call<string | null>("import_drive", { passphrase }),
  restoreBucket: (recoveryKey: string, choice: CloudChoice) => call<string | null>("restore_cloud", { recoveryKey, choice }),
  restoreCloud: (recoveryKey: string) => call<string | null>("restore_cloud", { recoveryKey }),
  addDevice: (deviceName: string) => call<Invitation>("add_device", { deviceName }),
  setupCloud: (choice: CloudChoice, code: string, recovery: boolean, deviceName: string, welcome: boolean) =>
    call<string | null>("setup_cloud", { choice, code, recovery, deviceName, welcome }),
  driveStatus: () => call<DriveStatus>("drive_status"),
  createDrive: () => call<null>("create_drive"),
  list: (path: string) => call<Entry[]>("list", { path }),
  readText: (path: string, offset?: number, limit?: number) => call<TextWindow>("read_text", { path, offset, limit }),
  details: (path: string) => call<Details>("details", { path }),
  search: (query: string, vaults?: string[], includeArchive = false) =>
    call<DriveSearch>("search_drive", { query, vaults, includeArchive }),
  openOriginal: (path: string) => call<null>("open_original", { path }),
  originalsStatus: () => call<OriginalsStatus>("originals_status"),
  optimizeOriginals: (optimize: boolean, limitBytes: number) => call<null>("optimize_originals", { optimize, limitBytes }),
  keepOnMac: (path: string, keep: boolean) => call<null>("keep_on_mac", { path, keep }),
  prepareOriginal: (path: string) => call<null>("prepare_original", { path }),
  photoPreview: async (path: string): Promise<string | null> => {
    const bytes = replyBytes(await call<WindowBytes | null>("photo_preview", { path }));
    return bytes && bytes.length > 0 ? `data:image/jpeg;base64,${bytesToBase64(bytes)}` : null;
  },
  reveal: (path: string) => call<null>("reveal", { path }),
  renameItem: (path: string, name: string) => call<string>("rename_item", { path, name }),
  moveItems: (paths: string[], to: string) => call<Changed>("move_items", { paths, to }),
  copyItems: (paths: string[], to: string) => call<Changed>("copy_items", { paths, to }),
  trashItems: (paths: string[]) => call<Changed>("trash_items", { paths }),
  newFolder: (parent: string) => call<string>("new_folder", { parent }),
  addFromComputer: (files: string[], to: string) => call<Changed>("add_from_computer", { files, to }),
  copyToClipboard: (paths: string[]) => call<null>("copy_to_clipboard", { paths }),
  pasteFiles: (to: string, cut: string[]) => call<Changed>("paste_files", { to, cut }),
  createAlbum: (folder: string, name: string, paths: string[]) => call<string>("create_album", { folder, name, paths }),
  albumAdd: (path: string, paths: string[]) => call<null>("album_add", { path, paths }),
  albumRemove: (path: string, paths: string[]) => call<null>("album_remove", { path, paths }),
  albumDownload: (path: string) => call<null>("album_download", { path }),
  fileAccess: (path: string) => call<AccessRow[]>("file_access", { path }),
  previewBytes: (path: string) => call<WindowBytes>("preview_bytes", { path }),
  copyText: (text: string) => call<null>("copy_text", { text }),
  // The system's folder dialog, titled as given ("Choose a folder to add" without a title).
  pickFolder: (title?: string) => call<string | null>("pick_folder", { title: title ?? null }),
  openLink: (url: string) => call<null>("open_link", { url }),
  encryptionStatus: () => call<EncryptionStatus>("encryption_status"),
  encryptDrive: () => call<Encrypted>("encrypt_drive"),
  // Null once the drive is open. A typed recovery key is kept in the keyring afterwards, and
  // "drive-key-not-kept" says so when the keyring wouldn't keep it.
  unlockDrive: (recoveryKey?: string | null) => call<null>("unlock_drive", { recoveryKey: recoveryKey ?? null }),
  lockDrive: () => call<null>("lock_drive"),

  // events
  storageProgress: subscription("storage-progress"),
  originalProgress: subscription("original-progress"),
  photosDone: subscription("photos-done"),
  // The notice that the drive, opened with its recovery key, is open but its key wasn't kept.
  driveKeyNotKept: subscription("drive-key-not-kept"),
  albumProgress: subscription("album-progress"),
};

// The whole-computer reading mode.
export const reading = {
  createDrive: (wholeComputer: boolean, photos = false) => call<null>("create_drive", { wholeComputer, photos }),
  status: () => call<ReadingStatus>("reading_status"),
  mode: (enabled: boolean, photos = false) => call<null>("reading_mode", { enabled, photos }),
  exclusions: (exclusions: string[]) => call<null>("reading_exclusions", { exclusions }),
  scan: () => call<null>("reading_scan"),
};

export const faces = {
  status: () => call<FaceStatus>("face_status"),
  setOn: (on: boolean) => call<null>("set_face_search", { on }),
  deleteAll: () => call<null>("delete_face_data"),
  detect: (image: string) => call<DetectedFace[]>("detect_faces", { image }),
  find: (image: string, face?: number | null) => call<FaceSearch>("find_person", { image, face }),
  findNamed: (name: string) => call<FaceSearch>("find_person_named", { name }),
  name: (name: string, faceIds: string[]) => call<null>("name_person", { name, faceIds }),
  rename: (old: string, next: string) => call<null>("rename_person", { old, new: next }),
  forget: (name: string) => call<null>("forget_person", { name }),
  list: () => call<Person[]>("list_people"),
  preview: (path: string) => call<WindowBytes | null>("photo_preview", { path }),
  download: (path: string) => call<null>("prepare_original", { path }),
  progress: subscription("faces-progress"),
};

// Face search replies: what `faces.status` and `faces.list` answer.
export interface FaceStatus {
  on: boolean;
  indexed_count: number;
  model_ready: boolean;
}

// One face found in a photo: its id, its number in the photo, its box (left, top, width and
// height in the photo's pixels) and how sure the finder is.
export interface DetectedFace {
  id: string;
  face: number;
  bbox: [number, number, number, number];
  quality: number;
}

// What `faces.find` and `faces.findNamed` answer: the faces of the photo asked with, and the
// photos where the person appears.
export interface FaceSearch {
  faces: DetectedFace[];
  matches: PersonMatch[];
}

// One photo where the person appears: the face found there and how close it is.
export interface PersonMatch {
  path: string;
  face_id: string;
  score: number;
  classification: "match" | "borderline";
}

export interface Person {
  name: string;
  face_ids: string[];
}
