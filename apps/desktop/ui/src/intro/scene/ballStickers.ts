// The 3D ball's sticker cells: each of the logo's 54 cells as a patch on the unit sphere, the
// order in which they fill in as the model gathers, and the top face's quarter turn into place.
import { topFace, type Cell3d, type Vec } from "../../glyphs/ball";
import { clamp01, easeInOut, smoothstep } from "./motion";

const dot = (a: Vec, b: Vec) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const unit = (a: Vec): Vec => {
  const l = Math.hypot(a[0], a[1], a[2]);
  return [a[0] / l, a[1] / l, a[2] / l];
};
const cross = (a: Vec, b: Vec): Vec => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];

// A turn about the vertical by `angle` radians (the same sense as three's rotation.y).
export const turnY = (p: Vec, angle: number): Vec => [p[0] * Math.cos(angle) + p[2] * Math.sin(angle), p[1], -p[0] * Math.sin(angle) + p[2] * Math.cos(angle)];

// How far the top face stands turned back while the model gathers: a quarter turn at first,
// none once gathered.
export const topTurn = (gather: number) => (Math.PI / 2) * (1 - easeInOut(smoothstep(0.55, 0.95, gather)));

// The stickers' fill as the model gathers.
export const stickerFill = (gather: number) => clamp01((gather - 0.25) / 0.75);

// When each cell starts to fill: the angle between its centre (top cells turned back first) and
// the direction (−1, 1, 1), scaled so that the nearest cell starts at 0 and the farthest at 0.75.
export function fillStarts(cells: Cell3d[]): number[] {
  const from = unit([-1, 1, 1]);
  const angles = cells.map((cell) => {
    const centre = cell.face === topFace ? turnY(cell.centre, Math.PI / 2) : cell.centre;
    return Math.acos(Math.max(-1, Math.min(1, dot(unit(centre), from))));
  });
  const least = Math.min(...angles);
  const most = Math.max(...angles);
  return angles.map((a) => (most === least ? 0 : (0.75 * (a - least)) / (most - least)));
}

export const cellAlpha = (start: number, fill: number) => smoothstep(start, start + 0.25, fill);

// A cell's patch: a fan from every second outline point to the centre in 4 rings, every vertex
// on the unit sphere (so positions double as normals), triangles wound to face outwards.
export function cellPatch(cell: Cell3d): { positions: number[]; indices: number[] } {
  const rim = cell.outline.filter((_, i) => i % 2 === 0);
  const centre = unit(cell.centre);
  const positions: number[] = [...centre];
  const rings = 4;
  for (let k = 1; k <= rings; k++) {
    for (const p of rim) {
      const t = k / rings;
      positions.push(...unit([centre[0] + (p[0] - centre[0]) * t, centre[1] + (p[1] - centre[1]) * t, centre[2] + (p[2] - centre[2]) * t]));
    }
  }
  const n = rim.length;
  const at = (k: number, j: number) => (k === 0 ? 0 : 1 + (k - 1) * n + (j % n));
  const vertex = (i: number): Vec => [positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]];
  const indices: number[] = [];
  const triangle = (a: number, b: number, c: number) => {
    const pa = vertex(a);
    const normal = cross(
      [vertex(b)[0] - pa[0], vertex(b)[1] - pa[1], vertex(b)[2] - pa[2]],
      [vertex(c)[0] - pa[0], vertex(c)[1] - pa[1], vertex(c)[2] - pa[2]],
    );
    if (dot(normal, centre) >= 0) indices.push(a, b, c);
    else indices.push(a, c, b);
  };
  for (let j = 0; j < n; j++) {
    triangle(at(0, 0), at(1, j), at(1, j + 1));
    for (let k = 1; k < rings; k++) {
      triangle(at(k, j), at(k + 1, j), at(k + 1, j + 1));
      triangle(at(k, j), at(k + 1, j + 1), at(k, j + 1));
    }
  }
  return { positions, indices };
}
