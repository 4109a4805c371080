// The scene's step plan, tiles, tokens, labels and framing as tables.
import { describe, expect, it } from "vitest";
import { content, halfHeights, poseOf, viewOf } from "./framing";
import { labelWanted, namedModel, type LabelFrame } from "./labels";
import { fitsAt, project, type Vec3 } from "./motion";
import { lighten, palette, radians, ringColour, ringTwist, stepPlans } from "./plan";
import { arrivedShare, cards, driftBehind, heldTargets, services, tileDelay, tilePlace } from "./tiles";
import { tokenPresent, turnTarget, wheelPlace, wheelSize } from "./tokens";

const tile = (key: string) => services.find((s) => s.key === key)!;
const near = (a: Vec3, b: Vec3) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i], 6));

describe("the rings", () => {
  it.each([
    ["intro", [1, -1, 1].map((s) => s * -270)],
    ["connect", [1, -1, 1].map((s) => s * -180)],
    ["any-ai", [0, 0, 0]],
    ["start", [0, 0, 0]],
  ])("in %s the rings turn by %j degrees", (step, degrees) => {
    [0, 1, 2].forEach((r) => expect(ringTwist(r, stepPlans[step].twist)).toBeCloseTo(radians(degrees[r]), 9));
  });

  it("control paints Work and Startup, and Personal until 1.3 s before the ring turns ghostly; colours lighten 20 % to white", () => {
    expect(lighten("#000000", 0.2)).toBe("#333333");
    expect(ringColour("control", 0, 0)).toBe(lighten(palette.work, 0.2));
    expect(ringColour("control", 2, 1.29)).toBe(lighten(palette.personal, 0.2));
    expect(ringColour("control", 2, 1.3)).toBe(lighten(palette.ghostRim, 0.2));
    expect(ringColour("ask", 0, 3)).toBeNull();
  });
});

describe("service tiles", () => {
  it.each([
    ["leaving intro, its filing time", "chatgpt", "intro", "connect", false, 0.85],
    ["back to intro, in reverse order", "gmail", "connect", "intro", false, 0.425],
    ["out into ask, 1 s plus 0.08 s per card before it", "chatgpt", "connect", "ask", false, 1.16],
    ["out into any-ai, 0.45 s", "gcal", "control", "any-ai", false, 0.53],
    ["back from any-ai, 0.05 s per card before it", "chatgpt", "any-ai", "control", false, 0.1],
    ["with reduced motion, none", "chatgpt", "intro", "connect", true, 0],
  ])("delay %s", (_, key, prev, step, reduced, delay) => {
    expect(tileDelay(tile(key), prev, step, false, reduced)).toBeCloseTo(delay, 9);
  });

  it("a tile leaves for the cloud only once back from its card, and goes out only once filed", () => {
    expect(heldTargets({ filed: 0, out: 0 }, { filed: 1, out: 0.5 })).toEqual({ filed: 1, out: 0 });
    expect(heldTargets({ filed: 1, out: 1 }, { filed: 0.9, out: 0 })).toEqual({ filed: 1, out: 0 });
    expect(heldTargets({ filed: 1, out: 1 }, { filed: 0.98, out: 0 })).toEqual({ filed: 1, out: 1 });
  });

  it("stands at its cloud point, shrinks into the ball, rides out to its card at 0.5 across", () => {
    const gmail = tile("gmail");
    const cloud = tilePlace(gmail, 0, 0, 0.78, false, "intro");
    near(cloud.position, gmail.cloud);
    expect(cloud.size).toBeCloseTo(0.46);
    expect(tilePlace(gmail, 0, 0, 0.78, true, "intro").size).toBeCloseTo(0.575);
    const filed = tilePlace(gmail, 1, 0, 0.5711, false, "connect");
    near(filed.position, [0, 1.1422, 0]);
    expect(filed.size).toBe(0);
    const out = tilePlace(gmail, 1, 1, 0.5711, false, "ask");
    near(out.position, cards[0].at);
    expect(out.size).toBeCloseTo(0.5);
    expect(tilePlace(tile("teams"), 0, 0, 0.78, true, "intro").size).toBe(0);
  });

  it("drifts in from behind staggered by 0.05 s; arrival counts shown tiles filed to 0.95", () => {
    expect(driftBehind(0, 0)).toBe(3.5);
    expect(driftBehind(2, 0.1)).toBe(3.5);
    expect(driftBehind(2, 1.5)).toBe(0);
    expect(arrivedShare([])).toBe(1);
    expect(arrivedShare([{ shown: true, filed: 0.95 }, { shown: true, filed: 0.94 }, { shown: false, filed: 0 }])).toBe(0.5);
  });
});

describe("model tokens", () => {
  it.each([
    [0, 1],
    [0.5, 0.84],
    [-1, 0.68],
    [1.5, 0.565],
    [2, 0.45],
    [2.3, 0.225],
    [2.6, 0],
    [-3, 0],
  ])("h %d is %d of its size", (h, size) => {
    expect(wheelSize(h)).toBeCloseTo(size, 9);
  });

  it("the front token stands before the wheel's centre; an absent one 3.5 further back", () => {
    near(wheelPlace(0, 1), [2.1, 1.2, 0.3]);
    near(wheelPlace(0, 0), [2.1, 1.2, -3.2]);
  });

  it("the wheel turns once at 2.4 s of any-ai, never with reduced motion; tokens show staggered, in control the first alone", () => {
    expect([2.39, 2.4].map((t) => turnTarget("any-ai", t, false))).toEqual([0, 1]);
    expect(turnTarget("any-ai", 9, true)).toBe(0);
    expect([0.34, 0.35].map((t) => tokenPresent(4, "any-ai", t, false))).toEqual([0, 1]);
    expect(tokenPresent(4, "any-ai", 0, true)).toBe(1);
    expect([0, 1].map((i) => tokenPresent(i, "control", 0, false))).toEqual([1, 0]);
  });
});

describe("labels", () => {
  const frame = (extra: Partial<LabelFrame>): LabelFrame => ({ step: "ask", since: 10, hold: false, reduced: false, narrow: false, compact: false, arrived: 1, ...extra });
  it.each([
    ["answer", {}, true],
    ["answer", { since: 1.74 }, false],
    ["answer", { compact: true }, false],
    ["answered-pill", { step: "any-ai", compact: true }, true],
    ["question", { step: "any-ai", compact: true }, false],
    ["question", { compact: true }, true],
    ["date-2", { since: 1.7 }, false],
    ["date-0", { narrow: true }, false],
    ["accounts", { step: "connect", arrived: 0.9 }, false],
    ["accounts", { step: "connect", arrived: 0.9, reduced: true, since: 0 }, true],
    ["hidden", { step: "control", since: 1.5 }, true],
    ["vault-2", { step: "control", since: 1.5 }, false],
    ["answer", { hold: true }, false],
  ])("%s in %j: %s", (key, extra, wanted) => {
    expect(labelWanted(key, frame(extra))).toBe(wanted);
  });

  it("the tag names the docked model only while the wheel turns or nobody sees it", () => {
    expect(namedModel(0, 1, "any-ai", 2.5, 1)).toEqual({ model: 1, turning: true });
    expect(namedModel(0, 1, "any-ai", 1.5, 1)).toEqual({ model: 0, turning: false });
    expect(namedModel(0, 1, "any-ai", 1.5, 0.01)).toEqual({ model: 1, turning: false });
  });
});

describe("framing the steps", () => {
  const wide = viewOf(640, 330 + 10);

  it("intro shows every tile, a narrow view four fewer; a compact ask frames the question alone", () => {
    expect(content("intro", viewOf(640, 400)).spheres).toHaveLength(13 + 12);
    expect(content("intro", viewOf(500, 400)).spheres).toHaveLength(13 + 8);
    expect(content("ask", viewOf(640, 400)).boxes).toHaveLength(4);
    expect(content("ask", viewOf(640, 330)).boxes).toEqual([expect.objectContaining({ width: 300, height: 38, gap: 12 })]);
  });

  it("the middle steps share one half-height; compact views keep their own; portrait ones at least 0.72 of it", () => {
    const [, connect, ask, anyAi, control] = halfHeights(wide);
    expect(new Set([connect, ask, anyAi, control]).size).toBe(1);
    const compact = halfHeights(viewOf(640, 330));
    expect(new Set(compact.slice(1, 5)).size).toBeGreaterThan(1);
    const portrait = halfHeights(viewOf(360, 640));
    const shared = Math.max(...portrait.slice(1, 5));
    portrait.slice(1, 5).forEach((h) => expect(h).toBeGreaterThanOrEqual(0.72 * shared - 1e-9));
  });

  it("every step's content fits at the distance it keeps; intro, framed alone, not a little closer", () => {
    const view = viewOf(640, 400);
    const kept = halfHeights(view);
    ["intro", "connect", "ask", "any-ai", "control"].forEach((step, i) => {
      const pose = poseOf(step);
      const { spheres, boxes } = content(step, view);
      const d = kept[i] / Math.tan(pose.fov / 2);
      expect(fitsAt(pose, d, view, spheres, boxes)).toBe(true);
      if (step === "intro") expect(fitsAt(pose, d * 0.98, view, spheres, boxes)).toBe(false);
    });
  });

  it.each([
    [640, 400, 176],
    [1000, 800, 300],
    [300, 300, 170],
  ])("at the last step the outer ring is 44 %% of the smaller side across, kept in 170..300 (%d × %d: %d px)", (width, height, across) => {
    const view = viewOf(width, height);
    const pose = poseOf("start");
    const d = halfHeights(view)[5] / Math.tan(pose.fov / 2);
    const az = pose.azimuth;
    const right: Vec3 = [Math.cos(az), 0, -Math.sin(az)];
    const edge = (s: number) => project(pose, d, view, [pose.target[0] + s * 1.75 * right[0], pose.target[1], pose.target[2] + s * 1.75 * right[2]]).x;
    expect(edge(1) - edge(-1)).toBeCloseTo(across, 1);
  });
});
