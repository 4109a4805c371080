// The camera rig's framing: what each step must show (spheres and label boxes), the distance
// at which it fits, and the view's half-height each step keeps, shared across the middle steps
// so the camera holds its distance between them.
import { unmeasured } from "./labels";
import { fitsAt, frameDistance, type LabelBox, type Pose, type Sphere, type Vec3 } from "./motion";
import { radians, stepPlans } from "./plan";
import { answerPoint, cards, services, shownSize } from "./tiles";
import { wheelPlace } from "./tokens";
import { introSteps } from "../steps";

export interface View {
  width: number;
  height: number;
  narrow: boolean;
  compact: boolean;
}

export const viewOf = (width: number, height: number): View => ({ width, height, narrow: width < 520, compact: height < 340 });
export const chipScale = (height: number) => Math.min(1, Math.max(0.9, height / 600));

type Sizes = Record<string, { width: number; height: number }>;
const size = (sizes: Sizes, key: string, kind = key) => sizes[key] ?? unmeasured[kind];

export function ringSpheres(spacing: number): Sphere[] {
  const out: Sphere[] = [];
  for (const y of [spacing, 0, -spacing])
    for (const [x, z] of [
      [1.0917, 0],
      [-1.0917, 0],
      [0, 1.0917],
      [0, -1.0917],
    ])
      out.push({ centre: [x, y, z], radius: 0.1117 });
  out.push({ centre: [0, 2 * spacing, 0], radius: 0.45 });
  return out;
}

// The spheres and boxes a step must show; label sizes are the measured ones in pixels.
export function content(step: string, view: View, sizes: Sizes = {}): { spheres: Sphere[]; boxes: LabelBox[] } {
  const plan = stepPlans[step];
  const s = plan.spacing;
  const spheres = ringSpheres(s);
  const boxes: LabelBox[] = [];
  const cardSpheres = () => cards.forEach((c) => spheres.push({ centre: c.at, radius: 0.38 }));
  const question = size(sizes, "question");
  const answer = size(sizes, "answer");
  const talk = (): LabelBox => ({
    anchor: answerPoint,
    width: Math.max(question.width, answer.width),
    height: question.height + answer.height + 14,
    side: "above",
    gap: 14,
  });
  switch (step) {
    case "intro":
      for (const tile of services) if (!(tile.optional && view.narrow)) spheres.push({ centre: tile.cloud, radius: 0.78 * shownSize(view.narrow) });
      break;
    case "connect": {
      const accounts = size(sizes, "accounts");
      boxes.push({ anchor: [0, -s - 0.0917, 1.0917], ...accounts, side: "below", gap: 14 });
      break;
    }
    case "ask":
      cardSpheres();
      boxes.push(view.compact ? { anchor: answerPoint, ...question, side: "above", gap: 12 } : talk());
      if (!view.narrow && !view.compact)
        cards.forEach((c, i) => boxes.push({ anchor: [c.at[0], c.at[1] - 0.25, c.at[2]], ...size(sizes, `date-${i}`, "date"), side: "below", gap: 6 }));
      break;
    case "any-ai":
      cardSpheres();
      for (let h = -2; h <= 2; h++) spheres.push({ centre: wheelPlace(h, 1), radius: h === 0 ? 0.3 : 0.2 });
      boxes.push(view.compact ? { anchor: answerPoint, ...size(sizes, "answered-pill", "pill"), side: "above", gap: 12 } : talk());
      break;
    case "control": {
      spheres.push({ centre: [2.25, 0.55, 0.4], radius: 0.3 });
      const az = radians(plan.azimuth);
      const left: Vec3 = [-Math.cos(az), 0, Math.sin(az)];
      [s, 0, -s].forEach((y, i) =>
        boxes.push({ anchor: [left[0] * 1.0917, y, left[2] * 1.0917], ...size(sizes, `vault-${i}`, "vault"), side: "left", gap: 10 }),
      );
      boxes.push({ anchor: nearestBottom(az, s), ...size(sizes, "hidden"), side: "below", gap: 10 });
      break;
    }
  }
  return { spheres, boxes };
}

// The point of the lowest ring nearest a camera at that azimuth.
export const nearestBottom = (azimuth: number, spacing: number): Vec3 => [1.0917 * Math.sin(azimuth), -spacing - 0.0917, 1.0917 * Math.cos(azimuth)];

export const poseOf = (step: string): Pose => {
  const plan = stepPlans[step];
  return { target: plan.target, azimuth: radians(plan.azimuth), elevation: radians(plan.elevation), fov: radians(plan.fov) };
};

// The shortest distance at which the step's content fits the view.
export function stepDistance(step: string, view: View, sizes: Sizes = {}): number {
  const pose = poseOf(step);
  const { spheres, boxes } = content(step, view, sizes);
  return frameDistance((d, withBoxes) => fitsAt(pose, d, view, spheres, withBoxes ? boxes : [])).distance;
}

// The view's half-height at the target that each step keeps, in step order.
export function halfHeights(view: View, sizes: Sizes = {}): number[] {
  const own = introSteps.map(({ id }) => {
    if (stepPlans[id].framing === "logo") {
      const d = Math.min(300, Math.max(170, 0.44 * Math.min(view.width, view.height)));
      return (1.75 * view.height) / d;
    }
    return stepDistance(id, view, sizes) * Math.tan(radians(stepPlans[id].fov) / 2);
  });
  const sharedIds = introSteps.map((s, i) => (stepPlans[s.id].framing === "shared" ? i : -1)).filter((i) => i >= 0);
  const shared = Math.max(...sharedIds.map((i) => own[i]));
  return own.map((h, i) => {
    if (!sharedIds.includes(i) || view.compact) return h;
    return view.width < view.height ? Math.max(h, 0.72 * shared) : shared;
  });
}
