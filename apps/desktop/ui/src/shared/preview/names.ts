// How the Drive screen and the file preview name what they show: service labels, display
// names, icon and preview kinds, file type labels, counts and listing dates, and which
// items the screen may change. Drive paths are in shown form ("/" before every name).
import { isAlbum } from "../albums/AlbumDialog";
import { grouped } from "../sizes";

export const serviceLabels: Record<string, string> = {
  gmail: "Gmail",
  drive: "Google Drive",
  gdrive: "Google Drive",
  calendar: "Calendar",
  contacts: "Contacts",
  youtube: "YouTube",
  chatgpt: "ChatGPT",
  claude: "Claude",
  gemini: "Gemini",
  slack: "Slack",
  notion: "Notion",
  github: "GitHub",
  spotify: "Spotify",
  linkedin: "LinkedIn",
  telegram: "Telegram",
  whatsapp: "WhatsApp",
  reddit: "Reddit",
  facebook: "Facebook",
  instagram: "Instagram",
  dropbox: "Dropbox",
  onedrive: "OneDrive",
  outlook: "Outlook",
  local: "On this computer",
  uploads: "Uploads",
};

export function isKnownService(name: string | undefined): boolean {
  return name !== undefined && Object.hasOwn(serviceLabels, name);
}

export function serviceLabel(name: string): string {
  return isKnownService(name) ? serviceLabels[name] : name;
}

export function names(path: string): string[] {
  return path.split("/").filter(Boolean);
}

export function lastName(path: string): string {
  return names(path).pop() ?? "";
}

export function parentOf(path: string): string {
  const parts = names(path);
  parts.pop();
  return "/" + parts.join("/");
}

export function join(folder: string, name: string): string {
  return folder === "/" ? `/${name}` : `${folder}/${name}`;
}

// Whether `path` is `folder` itself or lies inside it.
export function within(path: string, folder: string): boolean {
  return path === folder || folder === "/" || path.startsWith(folder + "/");
}

const dated = (parts: string[]) => parts.length >= 5 && /^\d{4}$/.test(parts[3]) && /^\d{2}$/.test(parts[4]);

export function displayName(path: string): string {
  const parts = names(path);
  if (parts.length === 0) return "Drive";
  let name = parts[parts.length - 1];
  if (name === "message.md" && parts.length > 1) name = parts[parts.length - 2];
  if (dated(parts)) name = name.replace(/^\d{2} /, "");
  if ((parts[1] === "chatgpt" || parts[1] === "claude") && name.endsWith(".md")) name = name.slice(0, -3);
  return name;
}

export const isMailMessage = (path: string) => {
  const parts = names(path);
  return parts.length === 6 && parts[1] === "gmail";
};

export { isAlbum };

export function extension(path: string): string {
  const name = lastName(path);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
}

function byExtension(table: Record<string, string[]>, ext: string, otherwise: string): string {
  for (const [kind, extensions] of Object.entries(table)) if (extensions.includes(ext)) return kind;
  return otherwise;
}

const iconKinds: Record<string, string[]> = {
  pdf: ["pdf"],
  doc: ["doc", "docx", "pages", "rtf"],
  sheet: ["xls", "xlsx", "csv", "numbers"],
  slides: ["ppt", "pptx", "key"],
  email: ["eml"],
  event: ["ics"],
  note: ["md", "txt"],
  image: ["png", "jpg", "jpeg", "gif", "heic", "webp", "svg"],
  video: ["mp4", "mov"],
  audio: ["mp3", "m4a", "wav"],
  archive: ["zip"],
  code: ["rs", "ts", "tsx", "js", "py", "json"],
};

export function iconKind(path: string): string {
  const parts = names(path);
  if (isMailMessage(path) || (parts[1] === "gmail" && parts[parts.length - 1] === "message.md")) return "email";
  if ((parts[1] === "chatgpt" || parts[1] === "claude") && extension(path) === "md") return "chat";
  return byExtension(iconKinds, extension(path), "text");
}

export type PreviewKind = "pdf" | "sheet" | "slides" | "calendar" | "image" | "video" | "code" | "text";

const previewKinds: Record<string, string[]> = {
  pdf: ["pdf"],
  sheet: ["csv", "tsv", "xlsx", "xls", "xlsb", "xlsm", "xltx", "xltm", "ods", "numbers"],
  slides: ["pptx", "pptm", "ppsx", "ppsm", "potx", "potm", "ppt", "odp", "key"],
  calendar: ["ics", "ical"],
  image: ["png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "ico", "heic", "heif", "tif", "tiff", "svg"],
  video: ["mp4", "mov", "m4v", "webm", "ogg", "avi", "mkv"],
  code: [
    ...["rs", "ts", "tsx", "js", "jsx", "mjs", "cjs", "py", "rb", "go", "java", "kt", "swift", "c", "h", "cpp", "hpp", "cs"],
    ...["php", "sh", "zsh", "bash", "ps1", "sql", "css", "scss", "json", "yaml", "yml", "toml", "xml", "html", "vue", "svelte"],
  ],
};

export function previewKind(path: string): PreviewKind {
  return byExtension(previewKinds, extension(path), "text") as PreviewKind;
}

// The type a preview's bytes are shown as: PDF, or the picture or video type of the extension.
export function blobType(path: string): string {
  const ext = extension(path);
  const kind = previewKind(path);
  if (kind === "pdf") return "application/pdf";
  if (kind === "image") return "image/" + ({ jpg: "jpeg", svg: "svg+xml", tif: "tiff" }[ext] ?? ext);
  if (kind === "video") return "video/" + ({ mov: "quicktime", m4v: "mp4" }[ext] ?? ext);
  return "application/octet-stream";
}

export function fileTypeLabel(type: string | undefined): string {
  const exact: Record<string, string> = {
    "application/pdf": "PDF",
    "text/markdown": "Note",
    "text/plain": "Text",
    "text/csv": "Spreadsheet",
    "message/rfc822": "Email",
  };
  if (!type) return "File";
  if (exact[type]) return exact[type];
  if (type.includes("wordprocessing")) return "Word document";
  if (type.includes("spreadsheet")) return "Spreadsheet";
  if (type.includes("presentation")) return "Slides";
  if (type.startsWith("image/")) return "Image";
  if (type.startsWith("video/")) return "Video";
  return "File";
}

// "1 file", "2,500 files".
export function countText(count: number, noun: string): string {
  return `${grouped(count)} ${noun}${count === 1 ? "" : "s"}`;
}

// One item as its last name in double quotes, several as their count.
export function itemText(paths: string[]): string {
  return paths.length === 1 ? `"${lastName(paths[0])}"` : `${grouped(paths.length)} items`;
}

const shortMonths = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
const longMonths = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

// The listing's date: month and day, with the year when it is not this year. A dated item
// (year, month and day in its path) takes its date from the path.
export function listingDate(path: string, modified: string | undefined, now = new Date()): string {
  const parts = names(path);
  let date: { year: number; month: number; day: number } | null = null;
  if (parts.length >= 6 && /^\d{4}$/.test(parts[3]) && /^\d{2}$/.test(parts[4]) && /^\d{2} /.test(parts[5])) {
    date = { year: Number(parts[3]), month: Number(parts[4]), day: Number(parts[5].slice(0, 2)) };
  } else if (modified) {
    const at = new Date(modified);
    if (!Number.isNaN(at.getTime())) date = { year: at.getFullYear(), month: at.getMonth() + 1, day: at.getDate() };
  }
  if (!date || date.month < 1 || date.month > 12) return "";
  const text = `${shortMonths[date.month - 1]} ${date.day}`;
  return date.year === now.getFullYear() ? text : `${text}, ${date.year}`;
}

export function longDate(modified: string | undefined): string {
  if (!modified) return "";
  const at = new Date(modified);
  if (Number.isNaN(at.getTime())) return "";
  return `${longMonths[at.getMonth()]} ${at.getDate()}, ${at.getFullYear()}`;
}

// Whether the screen may rename, move, cut, trash or drag an item: not live, at least two
// names deep, and directly inside a vault neither its notes nor a service's folder.
export function canChange(path: string, live = false): boolean {
  const parts = names(path);
  if (live || parts.length < 2) return false;
  if (parts.length === 2 && (parts[1] === "notes" || isKnownService(parts[1]))) return false;
  return true;
}

const thumbnailExtensions = ["jpg", "jpeg", "png", "gif", "webp", "bmp", "tif", "tiff", "heic", "heif", "avif", "dng", "cr2", "cr3", "nef", "arw", "raf", "orf", "rw2"];

export const hasThumbnail = (path: string) => thumbnailExtensions.includes(extension(path));

// The part of a name the rename field selects: before the last dot for files and albums,
// the whole name when there is no dot or the dot is first.
export function renameSelection(name: string, folder: boolean): [number, number] {
  const dot = name.lastIndexOf(".");
  if ((folder && !isAlbum(name)) || dot <= 0) return [0, name.length];
  return [0, dot];
}
