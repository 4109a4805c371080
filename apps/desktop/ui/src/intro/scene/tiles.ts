// The service tiles' numbers: their cloud points and filing times, which ones a narrow canvas
// leaves out, their source cards, when each starts to move after a step change, and where a
// tile stands and how big it is between the cloud, the ball and its card.
import { bezier, pseudoRandom, smoothstep, type Vec3 } from "./motion";

export interface Service {
  key: string;
  cloud: Vec3;
  filing: number; // seconds after leaving the first step
  optional: boolean; // left out of the cloud on narrow canvases
  card: number | null; // index of its dated source card
}

export const services: Service[] = [
  { key: "gmail", cloud: [-1.64, 1.62, -0.84], filing: 0, optional: false, card: 0 },
  { key: "gdrive", cloud: [1.89, -1.32, 0.52], filing: 0.04, optional: false, card: null },
  { key: "gcal", cloud: [-0.69, 2.31, 0.51], filing: 0.08, optional: false, card: 1 },
  { key: "youtube", cloud: [-0.54, -2.04, -0.77], filing: 0.12, optional: true, card: null },
  { key: "outlook", cloud: [0.75, 2.21, -0.47], filing: 0.28, optional: false, card: null },
  { key: "teams", cloud: [2.8, -0.63, -0.64], filing: 0.32, optional: true, card: null },
  { key: "slack", cloud: [2.23, 1.03, 1.45], filing: 0.5, optional: false, card: null },
  { key: "notion", cloud: [2.11, 1.42, -1.29], filing: 0.54, optional: true, card: null },
  { key: "github", cloud: [-2.65, 0.51, -2], filing: 0.58, optional: true, card: null },
  { key: "spotify", cloud: [-1.94, -1.27, -0.06], filing: 0.62, optional: false, card: null },
  { key: "dropbox", cloud: [0.35, -1.35, 1.51], filing: 0.66, optional: false, card: null },
  { key: "chatgpt", cloud: [-2.49, 0.05, 0.87], filing: 0.85, optional: false, card: 2 },
];

export const cards: { service: string; date: string; at: Vec3 }[] = [
  { service: "gmail", date: "May 12", at: [-1.2, 2.05, 0.3] },
  { service: "gcal", date: "May 14", at: [0, 2.25, 0.3] },
  { service: "chatgpt", date: "May 16", at: [1.2, 2.05, 0.3] },
];

export const answerPoint: Vec3 = [0, 2.52, 0.3];

export const shownSize = (narrow: boolean) => (narrow ? 0.575 : 0.46);

// Whether a tile is in the ball, and whether it is out at its source card, in a step.
export function tileTargets(tile: Service, step: string, narrow: boolean): { filed: number; out: number } {
  const filed = step !== "intro" || (tile.optional && narrow) ? 1 : 0;
  const out = (step === "ask" || step === "any-ai") && tile.card !== null ? 1 : 0;
  return { filed, out };
}

// How long after a change from `prev` to `step` a tile keeps its old targets.
export function tileDelay(tile: Service, prev: string, step: string, narrow: boolean, reduced: boolean): number {
  if (reduced) return 0;
  const before = tileTargets(tile, prev, narrow);
  const after = tileTargets(tile, step, narrow);
  const card = tile.card ?? 0;
  if (after.out > before.out) return (step === "ask" ? 1 : 0.45) + 0.08 * card;
  if (after.out < before.out) return 0.05 * card;
  if (prev === "intro") return tile.filing;
  return (0.85 - tile.filing) * 0.5;
}

// The targets the springs head for: a tile leaves the ball for the cloud only once it is back
// from its card, and goes out only once it is in the ball.
export function heldTargets(wanted: { filed: number; out: number }, now: { filed: number; out: number }): { filed: number; out: number } {
  return {
    filed: wanted.filed < 1 && now.out > 0.03 ? 1 : wanted.filed,
    out: wanted.out > 0 && now.filed < 0.97 ? 0 : wanted.out,
  };
}

export interface TilePlace {
  position: Vec3;
  size: number; // across, in scene units; hidden below 0.004
  facing: number; // 0 faces the camera, 1 keeps the tile's own tilt
}

// Where a tile stands for its spring values; `spacing` puts the ball at twice it.
export function tilePlace(tile: Service, filed: number, out: number, spacing: number, narrow: boolean, step: string): TilePlace {
  const ball: Vec3 = [0, 2 * spacing, 0];
  if (out > 0 && tile.card !== null) {
    const [x, y, z] = cards[tile.card].at;
    const t = out;
    return {
      position: point3(ball, [0.15 * x, y + 0.15, 0.5 * z], [x, y, z], t),
      size: 0.5 * (0.25 + 0.75 * t) * smoothstep(0, 0.12, t),
      facing: 0,
    };
  }
  const [x, y, z] = tile.cloud;
  const t = filed;
  const leftOut = tile.optional && narrow && step === "intro";
  return {
    position: point3(tile.cloud, [0.35 * x, Math.max(y, 2 * spacing) + 1, 0.35 * z], ball, t),
    size: leftOut ? 0 : shownSize(narrow) * (1 - 0.82 * t * t) * (1 - smoothstep(0.85, 1, t)),
    facing: 1 - smoothstep(0, 0.5, t),
  };
}

// The tile's own tilt about x, y and z while in the cloud.
export const tileTilt = (index: number): Vec3 => [0.21 * pseudoRandom(index, 4), 0.38 * pseudoRandom(index, 5), 0.1 * pseudoRandom(index, 6)];

// The idle bob of a tile in the cloud at clock time t.
export function tileBob(index: number, t: number, ambient: number, filed: number): number {
  const period = 6.5 + pseudoRandom(index, 7);
  const phase = (1 + pseudoRandom(index, 8)) * Math.PI;
  return 0.035 * Math.sin((2 * Math.PI * t) / period + phase) * ambient * (1 - filed);
}

// How far behind its point a tile still is, seconds after the scene was mounted on the first step.
export const driftBehind = (index: number, seconds: number) => 3.5 * (1 - smoothstep(0.05 * index, 0.05 * index + 1.4, seconds));

// The share of shown tiles in the ball (1 when none is shown).
export function arrivedShare(tiles: { shown: boolean; filed: number }[]): number {
  const shown = tiles.filter((t) => t.shown);
  return shown.length === 0 ? 1 : shown.filter((t) => t.filed >= 0.95).length / shown.length;
}

export const point3 = (p0: Vec3, p1: Vec3, p2: Vec3, t: number): Vec3 => [bezier(p0[0], p1[0], p2[0], t), bezier(p0[1], p1[1], p2[1], t), bezier(p0[2], p1[2], p2[2], t)];
