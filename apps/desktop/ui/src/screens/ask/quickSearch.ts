// The quick drive search made beside the first answer of a new chat: the drive search for the
// question's words, kept to one hit per path in the storage modes searched, and how its
// cards word their counts and matching lines. The Ask screen runs it; the answer's panel and
// its sources chip draw it.
import { files, type DriveSearch, type SearchHit, type SearchLine } from "../../bridge/commands";
import { countText, listingDate, names } from "../../shared/preview/names";
import { grouped } from "../../shared/sizes";
import { sourceName } from "./steps";

export type QuickResult = Pick<DriveSearch, "hits" | "terms" | "files_searched">;

export interface QuickSearch {
  searching: boolean;
  result?: QuickResult;
}

// One hit per path, and only hits in active storage (or in the archive when it is searched).
export function keepHits(hits: SearchHit[], modes: Record<string, unknown>, includeArchive: boolean): SearchHit[] {
  const seen = new Set<string>();
  return hits.filter((hit) => {
    if (seen.has(hit.path)) return false;
    seen.add(hit.path);
    const mode = modes[hit.path];
    return mode === "active" || (includeArchive && mode === "archive");
  });
}

const skippedKeys = /^\s*(?:message_id|thread_id|attachments|labels)\s*:/;
const quotedValue = /^(\s*[\w-]+\s*:\s*)"(.*)"\s*$/;

// Up to two matching lines worth showing: front-matter bookkeeping and "---" are skipped, and
// a quoted front-matter value shows without its quotes.
export function shownLines(lines: SearchLine[]): string[] {
  const out: string[] = [];
  for (const { text } of lines) {
    if (out.length === 2) break;
    if (skippedKeys.test(text) || text.trim() === "---") continue;
    const quoted = quotedValue.exec(text);
    out.push(quoted ? quoted[1] + quoted[2] : text);
  }
  return out;
}

// "3 matches · searched 120 files".
export function quickCounts(result: QuickResult): string {
  return `${matchCount(result.hits.length)} · searched ${countText(result.files_searched, "file")}`;
}

// "1 match", "2 matches".
export function matchCount(count: number): string {
  return `${grouped(count)} ${count === 1 ? "match" : "matches"}`;
}

// The source a path is in (its second segment), for a path inside one.
export function sourceOf(path: string): string | null {
  return names(path).length > 2 ? sourceName(path) : null;
}

// What a card says under its name: the source, the third segment (when it is a folder) and,
// for a dated path, its date.
export function cardFacts(path: string, now = new Date()): string[] {
  const parts = names(path);
  return [sourceOf(path) ?? "", parts.length > 3 ? parts[2] : "", listingDate(path, undefined, now)].filter(Boolean);
}

// What a source row says after the name: the source and, for a dated path, its date.
export function rowFacts(path: string, now = new Date()): string[] {
  return [sourceOf(path) ?? "", listingDate(path, undefined, now)].filter(Boolean);
}

// The search itself: the drive search, then the storage modes of the paths it found.
export async function quickSearch(query: string, vaults: string[], includeArchive: boolean): Promise<QuickResult> {
  if (vaults.length === 0) throw new Error("Choose at least one vault to search.");
  const found = await files.search(query, vaults, includeArchive);
  const paths = [...new Set(found.hits.map((h) => h.path))];
  const modes = paths.length ? await files.modesOf(paths) : {};
  return { hits: keepHits(found.hits, modes, includeArchive), terms: found.terms, files_searched: found.files_searched };
}
