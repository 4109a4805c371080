// How a running or finished answer tells what it did: the source names of drive paths, the
// working text under a streaming answer, the summary and the lines of its steps, and the
// check a stored person search must pass before its results are drawn.
import type { PersonMatch } from "../../bridge/commands";

export interface DrawnStep {
  id: string;
  name: string;
  label: string;
  output?: string;
  error?: boolean;
  path?: string | null;
}

const sourceNames: Record<string, string> = {
  gmail: "Gmail",
  local: "On this computer",
  uploads: "Uploads",
  chatgpt: "ChatGPT",
  claude: "Claude",
  drive: "Google Drive",
  calendar: "Google Calendar",
  contacts: "Google Contacts",
  whatsapp: "WhatsApp",
  telegram: "Telegram",
  github: "GitHub",
  spotify: "Spotify",
  youtube: "YouTube",
  notes: "Notes",
};

// A path whose segments could be taken for something else is not named.
function plainSegments(path: string): string[] | null {
  const segments = path.split("/").filter((s) => s !== "");
  if (segments.some((s) => s.startsWith(".") || /[\\:\u0000-\u001f\u007f]/.test(s))) return null;
  return segments;
}

export function sourceName(path: string): string | null {
  const segments = plainSegments(path);
  if (!segments || segments.length < 2) return null;
  return sourceNames[segments[1]] ?? segments[1];
}

function joinNames(names: string[]): string {
  if (names.length <= 1) return names.join("");
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

const lookedIn = /^(?:Opened|Looked in) (\/\S*)/;

export function workingText(text: string, steps: DrawnStep[]): string {
  if (text.length > 0) return "Writing the answer…";
  const sources = [...new Set(steps.map((s) => (s.path ? sourceName(s.path) : null)).filter((n): n is string => !!n))];
  if (sources.length === 1) return `Searching ${sources[0]}…`;
  if (sources.length > 1) return `Searching ${joinNames(sources)}…`;
  const names: string[] = [];
  for (const step of steps) {
    const path = step.path ?? lookedIn.exec(step.label)?.[1];
    if (!path) continue;
    const segments = plainSegments(path);
    const name = segments && segments.length ? segments[segments.length - 1] : path === "/" ? "Drive" : null;
    if (name && !names.includes(name)) names.push(name);
  }
  if (names.length > 2) return `Searching ${names.slice(0, 2).join(", ")} and ${names.length - 2} more…`;
  if (names.length > 0) return `Searching ${names.join(" and ")}…`;
  return steps.length > 0 ? "Searching your drive…" : "Thinking…";
}

const readingTools = new Set(["cat", "read", "read_file", "get_original"]);

export function stepsSummary(steps: DrawnStep[]): string {
  const reading = steps.filter((s) => readingTools.has(s.name)).length;
  const others = steps.filter((s) => !readingTools.has(s.name));
  const parts: string[] = [];
  if (others.length > 0) parts.push(others[0].label || "Searched your drive");
  if (others.length > 1) parts.push(`${others.length - 1} more steps`);
  if (reading > 0) parts.push(`Read ${reading} ${reading === 1 ? "file" : "files"}`);
  return parts.join(" · ");
}

const grepCounted = /^(\d+) (?:match|matches|matching line|matching lines) in (\d+) (?:file|files) \(searched/;
const grepGrouped = /^(\d+) (?:file|files) match \((\d+) (?:line|lines); searched/;

export function stepLine(step: DrawnStep): string {
  const label = step.label || step.name;
  if (step.error) return `${label}: could not complete this step`;
  if (!step.output) return label;
  const output = step.output;
  const cut = /Stopped early|search limit|more results not shown/.test(output);
  const atLeast = cut ? "at least " : "";
  if (step.name === "grep") {
    if (output.startsWith("No matches")) return `${label}: no matches`;
    for (const line of output.split("\n")) {
      const counted = grepCounted.exec(line);
      if (counted) return `${label}: ${atLeast}${counted[1]} matches in ${counted[2]} files${cut ? " (search stopped early)" : ""}`;
      const grouped = grepGrouped.exec(line);
      if (grouped) return `${label}: ${atLeast}${grouped[2]} matches in ${grouped[1]} files${cut ? " (search stopped early)" : ""}`;
    }
    return label;
  }
  if (step.name === "find") {
    const items = output.split("\n").filter((l) => l.startsWith("/")).length;
    return `${label}: ${atLeast}${items} ${items === 1 ? "item" : "items"}${cut ? " (more not shown)" : ""}`;
  }
  if (step.name === "tally") return `${label}: ${output.split("\n")[0]}`;
  return label;
}

export type { PersonMatch };

function safeDrivePath(path: unknown): path is string {
  if (typeof path !== "string" || !path.startsWith("/") || path.includes("\\") || path.includes(":")) return false;
  const segments = path.slice(1).split("/");
  return segments.every((s) => s !== "" && !s.startsWith("."));
}

// The matches of a stored person search, or null when its output is not one to draw.
export function personMatches(output: string | undefined): PersonMatch[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(output ?? "");
  } catch {
    return null;
  }
  const matches = (parsed as { matches?: unknown } | null)?.matches;
  if (!Array.isArray(matches)) return null;
  const kept: PersonMatch[] = [];
  const seen = new Set<string>();
  for (const m of matches as Record<string, unknown>[]) {
    if (!m || typeof m !== "object") return null;
    if (!safeDrivePath(m.path) || typeof m.face_id !== "string") return null;
    if (typeof m.score !== "number" || !Number.isFinite(m.score)) return null;
    if (m.classification !== "match" && m.classification !== "borderline") return null;
    if (seen.has(m.path)) continue;
    seen.add(m.path);
    kept.push(m as unknown as PersonMatch);
  }
  return kept;
}
