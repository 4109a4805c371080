// What the person search results show and keep: which photos are shown and which wait for
// the user's Yes or No, the faces that naming a person uses, and where its album is saved.
// Drawn by PersonResults for a search from an attached photo or from a stored answer.
import type { PersonMatch } from "./steps";

export type Decision = "yes" | "no";
export type Decisions = Record<string, Decision | undefined>;

// How many tiles each list shows at first and adds per click.
export const pageSize = 24;
// The most faces one name may be saved with.
export const namingLimit = 100;

// Sure matches, and the borderline photos the user answered Yes.
export function shownPhotos(matches: PersonMatch[], decisions: Decisions): PersonMatch[] {
  return matches.filter((m) => m.classification === "match" || decisions[m.path] === "yes");
}

export function borderlinePhotos(matches: PersonMatch[]): PersonMatch[] {
  return matches.filter((m) => m.classification === "borderline");
}

// The searched face first when the drive holds it, then the faces of photos answered Yes
// or ticked for naming, each once.
export function namingFaces(matches: PersonMatch[], decisions: Decisions, ticked: ReadonlySet<string>, searchedFace?: string | null): string[] {
  const faces: string[] = [];
  const add = (id: string) => !faces.includes(id) && faces.push(id);
  if (searchedFace && matches.some((m) => m.face_id === searchedFace)) add(searchedFace);
  for (const m of matches) if (decisions[m.path] === "yes" || ticked.has(m.path)) add(m.face_id);
  return faces;
}

// A person's album sits in the people folder of the personal vault, or else of the first
// vault searched (then of the drive) that is not the persona vault, which holds only who the
// user is. The album dialog still lets the user change it.
export function albumFolder(vaults: string[], scope: string[]): string {
  if (vaults.includes("personal")) return "/personal/people";
  const other = (v: string) => v !== "persona" && vaults.includes(v);
  const first = scope.find(other) ?? vaults.find(other);
  return first ? `/${first}/people` : "/personal/people";
}

export const albumName = (typed: string) => typed.trim() || "People";

export const photoCount = (n: number) => `${n} ${n === 1 ? "photo" : "photos"}`;
export const toCheckTitle = (n: number) => `${n} possible ${n === 1 ? "match" : "matches"} to check`;

export function downloadedText(done: number, failed: number): string {
  const kept = `${done - failed} originals downloaded to this computer.`;
  return failed > 0 ? `${kept} ${failed} could not be downloaded. Try again.` : kept;
}

// The last segment of a drive path.
export const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);
