// The preview pane's readers of a file's text: spreadsheets into tables, slides into cards,
// code into marked pieces, calendars into events, and the highlight of search terms. Each
// takes any text (it comes from the drive) and never throws.

export interface Table {
  name: string;
  rows: string[][];
}

// CSV rows and cells: quoted parts keep commas and line breaks, "" is one quote, a leading
// byte-order mark is dropped and CR, LF or CR LF end a row.
export function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let quoted = false;
  let i = text.startsWith("\ufeff") ? 1 : 0;
  let any = false;
  for (; i < text.length; ++i) {
    const c = text[i];
    any = true;
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          cell += '"';
          ++i;
        } else quoted = false;
      } else cell += c;
    } else if (c === '"' && cell === "") quoted = true;
    else if (c === ",") {
      row.push(cell);
      cell = "";
    } else if (c === "\r" || c === "\n") {
      if (c === "\r" && text[i + 1] === "\n") ++i;
      row.push(cell);
      rows.push(row);
      row = [];
      cell = "";
      any = false;
    } else cell += c;
  }
  if (any || row.length > 0 || cell !== "") {
    row.push(cell);
    rows.push(row);
  }
  return rows;
}

// The tables of a spreadsheet's text: one "Spreadsheet" of a CSV or TSV file, else one per
// "[Sheet: name]" marker, with text before the first marker in a table named "Sheet".
export function sheetTables(text: string, ext: string): Table[] {
  if (ext === "csv") return [{ name: "Spreadsheet", rows: parseCsv(text) }];
  const split = (line: string) => line.split("\t");
  const lines = text.split(/\r\n|\r|\n/);
  if (ext === "tsv") return [{ name: "Spreadsheet", rows: lines.filter((l, i) => l !== "" || i < lines.length - 1).map(split) }];
  const tables: Table[] = [];
  let current: Table | null = null;
  for (const line of lines) {
    const marker = /^\[Sheet: (.*)\]$/.exec(line);
    if (marker) {
      current = { name: marker[1], rows: [] };
      tables.push(current);
    } else if (line !== "") {
      if (!current) {
        current = { name: "Sheet", rows: [] };
        tables.push(current);
      }
      current.rows.push(split(line));
    }
  }
  return tables;
}

export const sheetRowLimit = 200;

// The tables cut to at most `limit` rows over all of them; whether rows were left out.
export function limitRows(tables: Table[], limit = sheetRowLimit): { tables: Table[]; cut: boolean } {
  let left = limit;
  let cut = false;
  const out: Table[] = [];
  for (const table of tables) {
    if (left <= 0) {
      if (table.rows.length > 0) cut = true;
      continue;
    }
    if (table.rows.length > left) cut = true;
    out.push({ name: table.name, rows: table.rows.slice(0, left) });
    left -= Math.min(left, table.rows.length);
  }
  return { tables: out, cut };
}

export interface Slide {
  name: string;
  text: string;
}

// One card per slide, split at lines "[Slide]" or "[Slide 3]"; text before the first
// marker is a card "Slides", left out when empty.
export function slides(text: string): Slide[] {
  const cards: { name: string; lines: string[] }[] = [{ name: "Slides", lines: [] }];
  for (const line of text.split(/\r\n|\r|\n/)) {
    const marker = /^\[(Slide(?: \d+)?)\]$/.exec(line);
    if (marker) cards.push({ name: marker[1], lines: [] });
    else cards[cards.length - 1].lines.push(line);
  }
  const out = cards.map((card) => ({ name: card.name, text: card.lines.join("\n").trim() }));
  if (out[0].text === "") out.shift();
  return out;
}

export type Token = { kind: "plain" | "string" | "comment" | "number" | "keyword"; text: string };

const hashLanguages = ["py", "rb", "sh", "bash", "zsh", "yaml", "yml", "toml"];
const hashKeywords = new Set("def class return if else elif for while import from as in True False None".split(" "));
const slashKeywords = new Set(
  "const let var fn pub use impl struct enum function return if else for while import export class interface type true false null async await".split(" "),
);

// One line of code in marked pieces: strings, comments, numbers and keywords of the
// language family of the extension; the pieces joined give the line back.
export function codeTokens(line: string, ext: string): Token[] {
  const hash = hashLanguages.includes(ext);
  const keywords = hash ? hashKeywords : slashKeywords;
  const comment = hash ? "#" : "//";
  const out: Token[] = [];
  const push = (kind: Token["kind"], text: string) => {
    const last = out[out.length - 1];
    if (kind === "plain" && last?.kind === "plain") last.text += text;
    else out.push({ kind, text });
  };
  let i = 0;
  while (i < line.length) {
    const c = line[i];
    if (line.startsWith(comment, i)) {
      push("comment", line.slice(i));
      break;
    }
    if (c === '"' || c === "'" || c === "`") {
      let j = i + 1;
      while (j < line.length && line[j] !== c) j += line[j] === "\\" ? 2 : 1;
      j = Math.min(j + 1, line.length);
      push("string", line.slice(i, j));
      i = j;
      continue;
    }
    const word = /^[A-Za-z_$][\w$]*/.exec(line.slice(i, i + 200));
    if (word) {
      push(keywords.has(word[0]) ? "keyword" : "plain", word[0]);
      i += word[0].length;
      continue;
    }
    const number = /^\d[\d_]*(?:\.\d+)?/.exec(line.slice(i, i + 200));
    if (number) {
      push("number", number[0]);
      i += number[0].length;
      continue;
    }
    push("plain", c);
    i += 1;
  }
  return out;
}

export interface CalendarEvent {
  summary: string;
  rows: { label: string; values: string[] }[];
}

const eventRows: [string, string][] = [
  ["DTSTART", "Starts"],
  ["DTEND", "Ends (exclusive for all-day events)"],
  ["LOCATION", "Location"],
  ["ORGANIZER", "Organizer"],
  ["ATTENDEE", "Guests"],
  ["RRULE", "Repeats"],
  ["DESCRIPTION", "Notes"],
];

function unescapeValue(value: string): string {
  return value.replace(/\\([nN,;\\])/g, (_, c: string) => (c === "n" || c === "N" ? "\n" : c));
}

function when(value: string, params: Record<string, string>): string {
  const day = /^(\d{4})(\d{2})(\d{2})$/.exec(value);
  if (day) return `${day[1]}-${day[2]}-${day[3]} (all day)`;
  const time = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})\d{2}(Z?)$/.exec(value);
  if (!time) return value;
  const base = `${time[1]}-${time[2]}-${time[3]} ${time[4]}:${time[5]}`;
  if (time[6]) return `${base} UTC`;
  return params.TZID ? `${base} (${params.TZID})` : `${base} (local time)`;
}

// The VEVENT blocks of a calendar's text, folded lines joined and nested blocks skipped.
export function calendarEvents(text: string): CalendarEvent[] {
  const lines = text.replace(/\r?\n[ \t]/g, "").split(/\r\n|\r|\n/);
  const events: CalendarEvent[] = [];
  let current: { summary: string | null; values: Map<string, string[]> } | null = null;
  let nested = 0;
  for (const line of lines) {
    const colon = line.indexOf(":");
    if (colon < 0) continue;
    const [name, ...paramParts] = line.slice(0, colon).split(";");
    const key = name.toUpperCase();
    const value = line.slice(colon + 1);
    if (key === "BEGIN") {
      if (current) nested += 1;
      else if (value.toUpperCase() === "VEVENT") current = { summary: null, values: new Map() };
      continue;
    }
    if (key === "END") {
      if (!current) continue;
      if (nested > 0) nested -= 1;
      else {
        events.push({
          summary: current.summary ?? "Calendar event",
          rows: eventRows.flatMap(([prop, label]) => {
            const values = current?.values.get(prop);
            return values ? [{ label, values }] : [];
          }),
        });
        current = null;
      }
      continue;
    }
    if (!current || nested > 0) continue;
    const params: Record<string, string> = {};
    for (const part of paramParts) {
      const eq = part.indexOf("=");
      if (eq > 0) params[part.slice(0, eq).toUpperCase()] = part.slice(eq + 1);
    }
    let shown = unescapeValue(value);
    if (key === "DTSTART" || key === "DTEND") shown = when(value, params);
    if (key === "SUMMARY") current.summary = shown;
    else if (eventRows.some(([prop]) => prop === key)) current.values.set(key, [...(current.values.get(key) ?? []), shown]);
  }
  return events;
}

// The lines without a leading front-matter block ("---" to the next "---") and the blank
// lines after it.
export function withoutFrontMatter(lines: string[]): string[] {
  if (lines[0] !== "---") return lines;
  const end = lines.indexOf("---", 1);
  if (end < 0) return lines;
  let next = end + 1;
  while (next < lines.length && lines[next].trim() === "") next += 1;
  return lines.slice(next);
}

// The text cut into pieces, each marked when it is one of the terms (of two characters or
// more), ignoring case. Where two terms' matches overlap the longer one is marked ("taxes"
// over "tax"), and of two as long the earlier.
export function highlightPieces(text: string, terms: string[]): { text: string; mark: boolean }[] {
  const usable = [...new Set(terms.filter((t) => t.length >= 2))];
  if (usable.length === 0 || text === "") return [{ text, mark: false }];
  // every match of every term, overlapping ones too: a look-ahead finds one at each start
  const found: { at: number; end: number }[] = [];
  for (const term of usable) {
    const pattern = new RegExp(`(?=(${term.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}))`, "giu");
    for (let hit = pattern.exec(text); hit; hit = pattern.exec(text)) {
      found.push({ at: hit.index, end: hit.index + hit[1].length });
      pattern.lastIndex = hit.index + 1;
    }
  }
  found.sort((a, b) => b.end - b.at - (a.end - a.at) || a.at - b.at);
  // longest first, each taken when none of its characters is taken yet
  const taken = new Uint8Array(text.length);
  const marked: { at: number; end: number }[] = [];
  for (const one of found) {
    if (taken.subarray(one.at, one.end).includes(1)) continue;
    taken.fill(1, one.at, one.end);
    marked.push(one);
  }
  marked.sort((a, b) => a.at - b.at);
  const pieces: { text: string; mark: boolean }[] = [];
  let at = 0;
  for (const m of marked) {
    if (m.at > at) pieces.push({ text: text.slice(at, m.at), mark: false });
    pieces.push({ text: text.slice(m.at, m.end), mark: true });
    at = m.end;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), mark: false });
  return pieces;
}
