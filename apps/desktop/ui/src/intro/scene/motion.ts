// The intro scene's numbers, apart from any drawing: easing, damping, springs, the per-index
// random numbers, the driver's clock (steps, dips, idle motion, when to draw) and the
// framing solver that finds how far the camera stands.

export const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

export function smoothstep(a: number, b: number, x: number): number {
  const u = clamp01((x - a) / (b - a));
  return u * u * (3 - 2 * u);
}

export const easeInOut = (x: number) => (x < 0.5 ? 4 * x * x * x : 1 - (2 - 2 * x) ** 3 / 2);

// Moves x towards the target by 1 − e^(−λ·dt).
export const damp = (x: number, target: number, lambda: number, dt: number) => x + (target - x) * (1 - Math.exp(-lambda * dt));

export const bezier = (p0: number, p1: number, p2: number, t: number) => (1 - t) ** 2 * p0 + 2 * (1 - t) * t * p1 + t * t * p2;

// A number in −1..1 fixed by an index and a slot.
export function pseudoRandom(i: number, k: number): number {
  const x = Math.sin(12.9898 * i + 78.233 * k) * 43758.5453;
  return (x - Math.floor(x)) * 2 - 1;
}

// A critically damped spring with a smoothing time.
export class Spring {
  velocity = 0;
  constructor(
    public value: number,
    public time: number,
  ) {}
  step(target: number, dt: number): number {
    const omega = 2 / Math.max(0.0001, this.time);
    const k = omega * dt;
    const decay = 1 / (1 + k + 0.48 * k * k + 0.235 * k * k * k);
    const offset = this.value - target;
    const s = (this.velocity + omega * offset) * dt;
    this.velocity = (this.velocity - omega * s) * decay;
    this.value = target + (offset + s) * decay;
    return this.value;
  }
  snap(value: number) {
    this.value = value;
    this.velocity = 0;
  }
}

// A spring following another: smoother at the start.
export class DoubleSpring {
  private readonly first: Spring;
  private readonly second: Spring;
  constructor(value: number, time: number) {
    this.first = new Spring(value, time);
    this.second = new Spring(value, time);
  }
  get value() {
    return this.second.value;
  }
  step(target: number, dt: number): number {
    return this.second.step(this.first.step(target, dt), dt);
  }
  snap(value: number) {
    this.first.snap(value);
    this.second.snap(value);
  }
}

// The time a frame advances by: a long gap (a hidden page, a stall) counts as one 60th.
export const timeStep = (gap: number) => (gap > 0.25 ? 1 / 60 : Math.min(gap, 0.1));

export const fadeOut = (reduced: boolean) => (reduced ? 0.11 : 0.18);
export const fadeIn = (reduced: boolean) => (reduced ? 0.14 : 0.32);

export interface Clock {
  step: number;
  prev: number;
  since: number;
  dipping: boolean;
  snap: boolean;
  hold: boolean;
  opacity: number;
  first: boolean;
}

export const startClock = (step: number): Clock => ({ step, prev: step, since: 0, dipping: false, snap: true, hold: false, opacity: 1, first: true });

// One frame of the driver's clock: a step change either restarts the time or starts a dip
// (fade out, jump, fade in) when motion is reduced, the jump is 3 steps or more, or a dip
// already runs.
export function tick(clock: Clock, step: number, dt: number, reduced: boolean): Clock {
  const next = { ...clock, snap: false, hold: false, first: false };
  if (clock.first) return { ...next, step, prev: step, since: 0, snap: true, opacity: 1 };
  if (step !== clock.step) {
    next.prev = clock.step;
    next.step = step;
    const dip = reduced || Math.abs(step - clock.step) >= 3 || clock.dipping;
    if (dip) {
      next.dipping = true;
      next.since = -fadeOut(reduced) * (clock.dipping ? clock.opacity : 1);
    } else {
      next.since = 0;
    }
  } else {
    next.since = clock.since + dt;
  }
  if (next.dipping) {
    if (next.since < 0) {
      next.hold = true;
      next.opacity = -next.since / fadeOut(reduced);
    } else {
      if (clock.since < 0) next.snap = true;
      next.opacity = smoothstep(0, fadeIn(reduced), next.since);
      if (next.since >= fadeIn(reduced)) next.dipping = false;
    }
  } else {
    next.opacity = 1;
  }
  return next;
}

// Strength of the idle motion, 0 with reduced motion.
export const ambient = (since: number, reduced: boolean) => (reduced ? 0 : smoothstep(1, 1.8, since) * (1 - smoothstep(4.2, 5, since)));

// Whether the driver asks for another frame.
export function wantsFrame(clock: Clock, reduced: boolean, sinceResize: number): boolean {
  return clock.since < (reduced ? 0.6 : 5.4) || clock.dipping || sinceResize < 0.5;
}

// How far the camera stands: the shortest distance between 2 and 160 (24 halvings) at which
// the content fits; without its label boxes when they can't fit even at 160, and 160 when
// nothing fits.
export function frameDistance(fits: (distance: number, withBoxes: boolean) => boolean): { distance: number; boxes: boolean } {
  let boxes = true;
  if (!fits(160, true)) {
    boxes = false;
    if (!fits(160, false)) return { distance: 160, boxes };
  }
  let near = 2;
  let far = 160;
  for (let i = 0; i < 24; i++) {
    const middle = (near + far) / 2;
    if (fits(middle, boxes)) far = middle;
    else near = middle;
  }
  return { distance: far, boxes };
}

export type Vec3 = [number, number, number];
export interface Sphere {
  centre: Vec3;
  radius: number;
}
export interface LabelBox {
  anchor: Vec3;
  width: number;
  height: number;
  side: "above" | "below" | "left";
  gap: number;
}
export interface Pose {
  target: Vec3;
  azimuth: number; // radians about the vertical
  elevation: number; // radians
  fov: number; // vertical, radians
}
export interface Canvas {
  width: number;
  height: number;
  narrow: boolean;
}

// Projects a point for a camera at the pose and distance: pixels from the top left and depth.
export function project(pose: Pose, distance: number, canvas: Canvas, p: Vec3): { x: number; y: number; depth: number } {
  const [tx, ty, tz] = pose.target;
  const ce = Math.cos(pose.elevation);
  const eye: Vec3 = [tx + distance * ce * Math.sin(pose.azimuth), ty + distance * Math.sin(pose.elevation), tz + distance * ce * Math.cos(pose.azimuth)];
  const forward = normalise([tx - eye[0], ty - eye[1], tz - eye[2]]);
  const right = normalise(cross(forward, [0, 1, 0]));
  const up = cross(right, forward);
  const rel: Vec3 = [p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]];
  const depth = dot(rel, forward);
  const focal = canvas.height / 2 / Math.tan(pose.fov / 2);
  return { x: canvas.width / 2 + (dot(rel, right) * focal) / depth, y: canvas.height / 2 - (dot(rel, up) * focal) / depth, depth };
}

// Whether the spheres and boxes lie inside the canvas's margins at that distance.
export function fitsAt(pose: Pose, distance: number, canvas: Canvas, spheres: Sphere[], boxes: LabelBox[]): boolean {
  const margin = canvas.narrow ? 12 : 24;
  const focal = canvas.height / 2 / Math.tan(pose.fov / 2);
  const inside = (left: number, top: number, right: number, bottom: number) =>
    left >= margin && top >= margin && right <= canvas.width - margin && bottom <= canvas.height - margin;
  for (const sphere of spheres) {
    const p = project(pose, distance, canvas, sphere.centre);
    if (p.depth <= 0) return false;
    const r = (sphere.radius * focal) / p.depth;
    if (!inside(p.x - r, p.y - r, p.x + r, p.y + r)) return false;
  }
  for (const box of boxes) {
    const p = project(pose, distance, canvas, box.anchor);
    if (p.depth <= 0) return false;
    const [left, top] =
      box.side === "above"
        ? [p.x - box.width / 2, p.y - box.gap - box.height]
        : box.side === "below"
          ? [p.x - box.width / 2, p.y + box.gap]
          : [p.x - box.gap - box.width, p.y - box.height / 2];
    if (!inside(left, top, left + box.width, top + box.height)) return false;
  }
  return true;
}

const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
function normalise(v: Vec3): Vec3 {
  const n = Math.hypot(...v);
  return [v[0] / n, v[1] / n, v[2] / n];
}

// Rises to the target at once and falls towards it by damping; tiny values become 0.
export function riseFall(value: number, target: number, lambda: number, dt: number): number {
  if (target >= value) return target;
  const next = damp(value, target, lambda, dt);
  return next < 0.0001 ? 0 : next;
}

// The last step's look by the seconds into it: how far the model has flattened (heading for
// this value), the flat logo overlay's opacity, and what is left of the canvas's opacity.
// With reduced motion all three stand at their ends at once.
export function startLook(step: string, since: number, reduced: boolean): { flatten: number; logo: number; canvas: number } {
  if (step !== "start") return { flatten: 0, logo: 0, canvas: 1 };
  if (reduced) return { flatten: 1, logo: 1, canvas: 0 };
  return { flatten: smoothstep(0.9, 1.4, since), logo: smoothstep(2, 2.2, since), canvas: 1 - smoothstep(2.2, 2.45, since) };
}
