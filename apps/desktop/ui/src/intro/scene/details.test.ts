// The ball's sticker cells, the ring outlines' turn and the model links as tables.
import { describe, expect, it } from "vitest";
import { ballCells3d, topFace } from "../../glyphs/ball";
import { cellAlpha, cellPatch, fillStarts, stickerFill, topTurn, turnY } from "./ballStickers";
import { linkLook, linkPoints, linkWanted } from "./links";
import type { Vec3 } from "./motion";
import { outlineTurn, radians } from "./plan";

const cells = ballCells3d();
const dot = (a: readonly number[], b: readonly number[]) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

describe("the ball's sticker cells", () => {
  it("fill from the cell nearest the upper left front (top cells counted a quarter turn back) to the farthest, over 0..0.75", () => {
    const starts = fillStarts(cells);
    expect(Math.min(...starts)).toBe(0);
    expect(Math.max(...starts)).toBeCloseTo(0.75, 9);
    const from = [-1, 1, 1].map((v) => v / Math.sqrt(3));
    const seen = (i: number) => dot(cells[i].face === topFace ? turnY(cells[i].centre, Math.PI / 2) : cells[i].centre, from);
    const order = starts.map((_, i) => i).sort((a, b) => starts[a] - starts[b]);
    expect(seen(order[0])).toBeGreaterThan(seen(order[order.length - 1]));
    for (let k = 1; k < order.length; k++) expect(seen(order[k])).toBeLessThanOrEqual(seen(order[k - 1]) + 1e-9);
    // Without the quarter turn back the top cells would fill in another order.
    expect(cells.filter((c) => c.face === topFace).some((c) => Math.abs(dot(c.centre, from) - dot(turnY(c.centre, Math.PI / 2), from)) > 0.1)).toBe(true);
  });

  it.each([
    // gather, fill, a cell starting at 0.5: its alpha
    [0, 0, 0],
    [0.25, 0, 0],
    [0.25 + 0.75 * 0.625, 0.625, 0.5],
    [1, 1, 1],
  ])("gathered %d the stickers fill %d and a cell starting at 0.5 shows %d", (gather, fill, alpha) => {
    expect(stickerFill(gather)).toBeCloseTo(fill, 9);
    expect(cellAlpha(0.5, stickerFill(gather))).toBeCloseTo(alpha, 9);
  });

  it("the top face starts a quarter turn back and is in place once gathered", () => {
    expect([0, 0.55, 0.75, 0.95, 1].map(topTurn).map((t) => Math.round((t * 180) / Math.PI))).toEqual([90, 90, 45, 0, 0]);
  });

  it("each patch is a fan in four rings from every second outline point, on the sphere and facing outwards", () => {
    let offSphere = 0;
    let leastFacing = Infinity;
    for (const cell of cells.filter((c) => c.outline.length >= 3)) {
      const { positions, indices } = cellPatch(cell);
      const points = positions.length / 3;
      expect(points).toBe(1 + 4 * Math.ceil(cell.outline.length / 2));
      for (let v = 0; v < points; v++) offSphere = Math.max(offSphere, Math.abs(Math.hypot(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]) - 1));
      for (let t = 0; t < indices.length; t += 3) {
        const [a, b, c] = [indices[t], indices[t + 1], indices[t + 2]].map((i) => positions.slice(3 * i, 3 * i + 3));
        const u = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
        const w = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
        const normal = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
        leastFacing = Math.min(leastFacing, dot(normal, a));
      }
    }
    expect(offSphere).toBeLessThan(1e-9);
    expect(leastFacing).toBeGreaterThan(0);
  });
});

describe("ring outlines", () => {
  it.each([
    [0, 0],
    [12, 0],
    [-10, radians(-270)],
    [4, radians(90)],
  ])("at azimuth %d° the half ring's middle faces the camera, whatever the ring's twist", (azimuth, twist) => {
    const az = radians(azimuth);
    // The half torus's middle, (0, 0, 1), turned by the outline within the ring and by the ring.
    const middle = turnY([0, 0, 1], outlineTurn(az, twist) + twist);
    expect(dot(middle, [Math.sin(az), 0, Math.cos(az)])).toBeCloseTo(1, 9);
  });
});

describe("model links", () => {
  it.each([
    [0, "any-ai", 0.94, false, false],
    [0, "any-ai", 0.95, false, true],
    [2, "any-ai", 1.0, false, false],
    [2, "any-ai", 1.07, false, true],
    [1, "any-ai", 2.25, false, false],
    [1, "any-ai", 3.05, false, false],
    [1, "any-ai", 3.08, false, true],
    [2, "any-ai", 0, true, true],
    [0, "ask", 9, false, false],
    [3, "control", 0.89, false, false],
    [3, "control", 0.9, false, true],
    [4, "control", 0.95, false, false],
    [4, "control", 1.0, false, true],
    [4, "control", 0, true, true],
    [3, "any-ai", 9, false, false],
  ])("link %d in %s at %d s (reduced %s): %s", (i, step, since, reduced, wanted) => {
    expect(linkWanted(i, step, since, reduced)).toBe(wanted);
  });

  it.each([
    [0.005, 0, 0],
    [0.5, 10, 0],
    [0.9, 19, 0],
    [0.95, 20, 0.5],
    [1, 20, 1],
  ])("a share of %d draws %d segments and a dot of %d", (share, segments, dotSize) => {
    const look = linkLook(share);
    expect(look.segments).toBe(segments);
    expect(look.dot).toBeCloseTo(dotSize, 9);
  });

  it("runs from its start to its end, its middle bowed off the straight line", () => {
    const from: Vec3 = [1.84, 1.2, 0.3];
    const to: Vec3 = [0, 2, 0.3];
    const points = linkPoints(from, to, [0, 0.32, 0.2]);
    expect(points).toHaveLength(21);
    points[0].forEach((v, k) => expect(v).toBeCloseTo(from[k], 9));
    points[20].forEach((v, k) => expect(v).toBeCloseTo(to[k], 9));
    [0.92, 1.6 + 0.32, 0.3 + 0.2].forEach((v, k) => expect(points[10][k]).toBeCloseTo(v, 9));
  });
});
