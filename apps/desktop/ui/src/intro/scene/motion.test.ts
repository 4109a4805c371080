// The scene's numbers as tables: easing, damping, springs, the driver's clock and the
// framing solver.
import { describe, expect, it } from "vitest";
import {
  ambient,
  damp,
  DoubleSpring,
  easeInOut,
  fitsAt,
  frameDistance,
  pseudoRandom,
  riseFall,
  startLook,
  smoothstep,
  Spring,
  startClock,
  tick,
  timeStep,
  wantsFrame,
  type Pose,
} from "./motion";
import { afterLoss } from "./contextLosses";

describe("easing", () => {
  it.each([
    [smoothstep(0, 1, -1), 0],
    [smoothstep(0, 1, 0.5), 0.5],
    [smoothstep(0, 1, 2), 1],
    [smoothstep(1, 1.8, 1.4), 0.5],
    [easeInOut(0.25), 0.0625],
    [easeInOut(0.5), 0.5],
    [easeInOut(0.75), 0.9375],
    [damp(0, 1, 14, 0), 0],
    [damp(0, 1, Math.log(2), 1), 0.5],
    [timeStep(0.5), 1 / 60],
    [timeStep(0.2), 0.1],
    [timeStep(0.016), 0.016],
  ])("%f is %f", (got, want) => expect(got).toBeCloseTo(want, 9));

  it("random numbers stay in −1..1 and repeat for the same index and slot", () => {
    const seen = Array.from({ length: 200 }, (_, i) => pseudoRandom(i, 3));
    expect(seen.every((x) => x >= -1 && x < 1)).toBe(true);
    expect(pseudoRandom(7, 4)).toBe(pseudoRandom(7, 4));
    expect(new Set(seen.map((x) => x.toFixed(6))).size).toBe(200);
  });

  it("a spring settles on its target without overshooting; a double one lags the single", () => {
    const single = new Spring(0, 0.28);
    const double = new DoubleSpring(0, 0.28);
    let peak = 0;
    for (let i = 0; i < 120; i++) {
      peak = Math.max(peak, single.step(1, 1 / 60));
      double.step(1, 1 / 60);
      if (i === 5) expect(double.value).toBeLessThan(single.value);
    }
    expect(single.value).toBeCloseTo(1, 3);
    expect(peak).toBeLessThanOrEqual(1.0001);
    single.snap(3);
    expect([single.value, single.velocity]).toEqual([3, 0]);
  });
});

describe("the driver's clock", () => {
  const run = (frames: [number, number][], reduced = false) => {
    let clock = startClock(frames[0][0]);
    const out = [];
    for (const [step, dt] of frames) out.push((clock = tick(clock, step, dt, reduced)));
    return out;
  };

  it("the first frame snaps; a neighbouring step restarts the time without a dip", () => {
    const [first, second, changed] = run([
      [0, 0.016],
      [0, 0.016],
      [1, 0.016],
    ]);
    expect(first).toMatchObject({ snap: true, since: 0 });
    expect(second).toMatchObject({ snap: false, since: 0.016 });
    expect(changed).toMatchObject({ step: 1, prev: 0, since: 0, dipping: false, opacity: 1 });
  });

  it.each([
    ["a jump of 3 steps", false, 3, 0.18],
    ["any change with reduced motion", true, 1, 0.11],
  ])("%s dips: holds while fading out, snaps past zero, then fades in", (_, reduced, to, out) => {
    const frames: [number, number][] = [
      [0, 0.016],
      [to, 0.016],
      [to, out / 2],
      [to, out / 2 + 0.001],
      [to, 1],
    ];
    const [, start, half, past, done] = run(frames, reduced);
    expect(start).toMatchObject({ dipping: true, hold: true, opacity: 1 });
    expect(start.since).toBeCloseTo(-out, 9);
    expect(half.opacity).toBeCloseTo(0.5, 6);
    expect(past).toMatchObject({ snap: true, hold: false });
    expect(done).toMatchObject({ dipping: false, opacity: 1 });
  });

  it.each([
    [0.5, false, 0],
    [1.4, false, 0.5],
    [3, false, 1],
    [4.6, false, 0.5],
    [3, true, 0],
  ])("idle motion at %f s (reduced %s) is %f", (since, reduced, want) => expect(ambient(since, reduced)).toBeCloseTo(want, 9));

  it.each([
    [5.3, false, 9, true],
    [5.5, false, 9, false],
    [0.5, true, 9, true],
    [0.7, true, 9, false],
    [0.7, true, 0.4, true],
  ])("at %f s (reduced %s, %f s after a resize) draws: %s", (since, reduced, resize, want) =>
    expect(wantsFrame({ ...startClock(0), first: false, since }, reduced, resize)).toBe(want));
});

describe("the last step", () => {
  it.each([
    ["before flattening", "start", 0.5, false, { flatten: 0, logo: 0, canvas: 1 }],
    ["flat, the logo on, the canvas fading", "start", 2.3, false, { flatten: 1, logo: 1, canvas: 1 - smoothstep(2.2, 2.45, 2.3) }],
    ["the canvas gone from 2.45 s", "start", 2.45, false, { flatten: 1, logo: 1, canvas: 0 }],
    ["with reduced motion only the flat logo", "start", 0, true, { flatten: 1, logo: 1, canvas: 0 }],
    ["any other step", "ask", 3, true, { flatten: 0, logo: 0, canvas: 1 }],
  ])("%s", (_, step, since, reduced, look) => {
    expect(startLook(step, since, reduced)).toEqual(look);
  });

  it("flattening rises at once and falls by damping to exactly 0", () => {
    expect(riseFall(0.2, 0.9, 14, 1 / 60)).toBe(0.9);
    const falling = riseFall(1, 0, 14, 1 / 60);
    expect(falling).toBeCloseTo(Math.exp(-14 / 60), 9);
    expect(riseFall(0.0001, 0, 14, 1 / 60)).toBe(0);
  });
});

describe("framing", () => {
  it("finds the shortest fitting distance in 24 halvings", () => {
    let asked = 0;
    const found = frameDistance((d) => (asked++, d >= 7.25));
    expect(asked).toBe(25);
    expect(found.boxes).toBe(true);
    expect(found.distance).toBeGreaterThanOrEqual(7.25);
    expect(found.distance - 7.25).toBeLessThan(158 / 2 ** 24 + 1e-12);
  });

  it.each([
    ["boxes that never fit are dropped", (d: number, boxes: boolean) => !boxes && d >= 10, false, 10],
    ["content that never fits stands at 160", () => false, false, 160],
    ["content that fits anywhere stands at 2", () => true, true, 2],
  ])("%s", (_, fits, boxes, distance) => {
    const found = frameDistance(fits);
    expect(found.boxes).toBe(boxes);
    expect(Math.abs(found.distance - distance)).toBeLessThan(158 / 2 ** 24 + 1e-12);
  });

  it("a sphere and a box fit once the camera stands far enough back", () => {
    const pose: Pose = { target: [0, 0, 0], azimuth: 0.3, elevation: 0.2, fov: (35 * Math.PI) / 180 };
    const canvas = { width: 640, height: 300, narrow: false };
    const spheres = [{ centre: [0, 0, 0] as [number, number, number], radius: 1 }];
    const boxes = [{ anchor: [0, -1, 0] as [number, number, number], width: 200, height: 40, side: "below" as const, gap: 14 }];
    const alone = frameDistance((d) => fitsAt(pose, d, canvas, spheres, []));
    const labelled = frameDistance((d, b) => fitsAt(pose, d, canvas, spheres, b ? boxes : []));
    expect(fitsAt(pose, alone.distance, canvas, spheres, [])).toBe(true);
    expect(fitsAt(pose, alone.distance * 0.99, canvas, spheres, [])).toBe(false);
    expect(labelled.boxes).toBe(true);
    expect(labelled.distance).toBeGreaterThan(alone.distance);
    const wide = frameDistance((d, b) => fitsAt(pose, d, canvas, spheres, b ? [{ ...boxes[0], width: 1000 }] : []));
    expect(wide).toEqual({ distance: alone.distance, boxes: false });
  });
});

describe("lost drawing contexts", () => {
  it.each([
    ["the first loss recovers", [], 1000, true, 1],
    ["a second within a minute recovers", [0], 30_000, true, 2],
    ["a third within a minute stays off", [0, 30_000], 59_000, false, 3],
    ["losses older than a minute are forgotten", [0, 30_000], 61_000, true, 2],
  ])("%s", (_, before, now, recover, kept) => {
    const after = afterLoss(before, now);
    expect(after.recover).toBe(recover);
    expect(after.losses).toHaveLength(kept);
  });
});
