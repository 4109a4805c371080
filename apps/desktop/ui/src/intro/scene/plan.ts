// What each intro step asks of the scene: the camera's pose and the rings' spacing, colours
// and twist, plus the logo's measures in scene units (the logo's 48-unit square, 12 units to one).

import type { Vec3 } from "./motion";

export const palette = {
  ink: "#0f1729",
  page: "#f6f7f9",
  data: "#2563eb",
  ai: "#7c3aed",
  aiShade: "#f5f3ff",
  white: "#ffffff",
  ghostRim: "#c9ced6",
  ghostCore: "#b8bfca",
  work: "#0d9488",
  startup: "#ea580c",
  personal: "#0ea5e9",
} as const;

// The flat logo's ring greys, top to bottom; the cube body; the logo's ring grey.
export const ringGreys = ["#0f1729", "#5e6370", "#9a9da6"];
export const cubeBody = "#c3cad5";
export const logoGrey = "#a9b1be";

export const geometry = {
  spacing: 0.5711,
  ringY: 0.1757,
  ballRadius: 6.8 / 12,
  coreShare: 0.4412,
  outerRingRadius: 21 / 12,
  outerRingStroke: 1.9 / 12,
  tube: 1.1 / 12,
  ringOuter: 1.0917,
  cubes: 36,
  cube: { width: 0.162, height: 0.17, depth: 0.12, radius: 0.02, segments: 3 },
  sticker: { size: 0.135, corner: 0.0269, thickness: 0.003, bevel: 0.003, radius: 1.0635 },
  disc: { radius: 1.02, thickness: 0.01, offset: 0.0977 },
  tile: { size: 0.5, thickness: 0.045, bevel: 0.012, shown: 0.46, shownNarrow: 0.575 },
  token: { size: 0.5, thickness: 0.03, bevel: 0.015 },
};

export type Framing = "own" | "shared" | "logo";

export interface StepPlan {
  target: Vec3;
  azimuth: number; // degrees
  elevation: number; // degrees
  fov: number; // degrees, vertical
  framing: Framing;
  spacing: number;
  // A colour for each ring, top to bottom, or null where the ring keeps its own.
  colours: (string | null)[] | null;
  twist: number;
}

export const stepPlans: Record<string, StepPlan> = {
  intro: { target: [0, 0.25, 0], azimuth: -10, elevation: 14, fov: 27, framing: "own", spacing: 0.78, colours: null, twist: 0 },
  connect: { target: [0, 0.35, 0], azimuth: -4, elevation: 17, fov: 27, framing: "shared", spacing: 0.5711, colours: null, twist: 1 },
  ask: { target: [0, 1.05, 0], azimuth: 0, elevation: 12, fov: 27, framing: "shared", spacing: 0.5711, colours: null, twist: 2 },
  "any-ai": { target: [0.5, 1.05, 0], azimuth: 4, elevation: 13, fov: 27, framing: "shared", spacing: 0.5711, colours: null, twist: 3 },
  control: { target: [0.3, 0.1, 0], azimuth: 12, elevation: 20, fov: 27, framing: "shared", spacing: 1, colours: [palette.work, palette.startup, palette.ghostRim], twist: 3 },
  start: { target: [0, 0.1757, 0], azimuth: 0, elevation: 18.1, fov: 13, framing: "logo", spacing: 0.5711, colours: null, twist: 3 },
};

export const radians = (degrees: number) => (degrees * Math.PI) / 180;

// Ring i (top, middle, bottom) turns by s × (twist − 3) quarter turns, s alternating 1, −1, 1.
export const ringTwist = (ring: number, twist: number) => (ring % 2 === 0 ? 1 : -1) * (twist - 3) * (Math.PI / 2);

// A ring's outline is the half torus lying on +z before it turns; within a ring turned by
// `twist`, this turn brings its middle round to face a camera at `azimuth` (radians).
export const outlineTurn = (azimuth: number, twist: number) => azimuth - twist;

// The ring colour a step paints: lightened 20 % towards white. In `control` the third ring is
// `personal` for its first 1.3 s and then turns `ghostRim`.
export function ringColour(step: string, ring: number, since: number): string | null {
  const plan = stepPlans[step];
  if (!plan?.colours) return null;
  const colour = step === "control" && ring === 2 && since < 1.3 ? palette.personal : plan.colours[ring];
  return colour === null ? null : lighten(colour, 0.2);
}

export function lighten(hex: string, share: number): string {
  const n = parseInt(hex.slice(1), 16);
  const channel = (shift: number) => Math.round(((n >> shift) & 255) + (255 - ((n >> shift) & 255)) * share);
  return `#${[16, 8, 0].map((s) => channel(s).toString(16).padStart(2, "0")).join("")}`;
}

// Where a camera at the pose and distance stands.
export function cameraPosition(target: Vec3, azimuth: number, elevation: number, distance: number): Vec3 {
  const ce = Math.cos(elevation);
  return [target[0] + distance * ce * Math.sin(azimuth), target[1] + distance * Math.sin(elevation), target[2] + distance * ce * Math.cos(azimuth)];
}
