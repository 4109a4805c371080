// The five curved links from a model to its sources: three to the source cards while the models
// answer, two to the top two rings in the vaults step. When each is wanted, where it runs, and
// how much of it is drawn.
import { damp, smoothstep, type Vec3 } from "./motion";
import { point3 } from "./tiles";

export const linkSegments = 20;
export const linkCount = 5;

// The wheel's front place, just left of its token: where the links to the cards start.
export const answerFrom: Vec3 = [1.84, 1.2, 0.3];
// Where the vault links meet the top two rings, at the ring's height.
export const ringEdge = (height: number): Vec3 => [0.988, height, 0.461];

// Whether link i is wanted: links 0 to 2 in `any-ai` while the first model answers (from
// 0.95 s to 2.25 s) and again once the wheel has settled (from 3.02 s), each 0.06 s after the
// one before; links 3 and 4 in `control` from 0.9 s and 1.0 s. With reduced motion every link
// of the step shows at once.
export function linkWanted(index: number, step: string, since: number, reduced: boolean): boolean {
  if (index < 3) {
    if (step !== "any-ai") return false;
    if (reduced) return true;
    const lag = 0.06 * index;
    return (since >= 0.95 + lag && since < 2.25) || since >= 3.02 + lag;
  }
  if (step !== "control") return false;
  return reduced || since >= (index === 3 ? 0.9 : 1.0);
}

// A link's drawn share heads for 1 or 0: λ 10 in, 22 out (40 with reduced motion).
export function linkShare(share: number, wanted: boolean, dt: number, reduced: boolean): number {
  return damp(share, wanted ? 1 : 0, reduced ? 40 : wanted ? 10 : 22, dt);
}

// How a share shows: the segments drawn (none below 0.01), and the end dot's size (none up to 0.9).
export function linkLook(share: number): { segments: number; dot: number } {
  const segments = share < 0.01 ? 0 : Math.round(linkSegments * smoothstep(0, 1, share));
  return { segments, dot: share > 0.9 ? smoothstep(0.9, 1, share) : 0 };
}

// The curve's 21 points from one end to the other, its middle pushed by `bow` off the straight
// line (the control point sits twice as far out, so the curve itself passes the bow).
export function linkPoints(from: Vec3, to: Vec3, bow: Vec3): Vec3[] {
  const control: Vec3 = [0, 1, 2].map((i) => (from[i] + to[i]) / 2 + 2 * bow[i]) as Vec3;
  return Array.from({ length: linkSegments + 1 }, (_, k) => point3(from, control, to, k / linkSegments));
}

export const linkBow = (index: number): Vec3 => (index < 3 ? [0, 0.32, 0.2] : [0, 0.18, 0.15]);

// Whether an end moved enough to rewrite the line's points.
export const moved = (a: readonly number[], b: readonly number[]) => a.some((v, i) => Math.abs(v - b[i]) >= 0.0001);
