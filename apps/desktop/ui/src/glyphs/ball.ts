// The logo's ball: a sphere cut into cells like an inflated cube, seen from above at an
// angle, with rounded gaps between the cells. Every cell is the part of the sphere inside
// five small circles (its four sides moved inward by half a groove, and the rim that keeps
// the side facing the viewer); its outline runs along those circles with rounded corners
// and is drawn as elliptical arcs. The intro's 3D ball takes its cells from here too.
import { num } from "./render";

export type Vec = [number, number, number];

const dot = (a: Vec, b: Vec) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const add = (a: Vec, b: Vec): Vec => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a: Vec, b: Vec): Vec => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const scale = (a: Vec, s: number): Vec => [a[0] * s, a[1] * s, a[2] * s];
const cross = (a: Vec, b: Vec): Vec => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
export function normalise(a: Vec): Vec {
  const length = Math.hypot(a[0], a[1], a[2]);
  return length === 0 ? [0, 0, 0] : scale(a, 1 / length);
}

// A circle on the unit sphere: the points p with p · a = h; its inside is p · a >= h.
export interface Circle {
  a: Vec;
  h: number;
}

const degree = Math.PI / 180;

// Reference directions for angles around an axis.
function frame(axis: Vec): [Vec, Vec] {
  const k: Vec = Math.abs(axis[2]) >= 0.9 ? [1, 0, 0] : [0, 0, 1];
  const b1 = normalise(cross(axis, k));
  return [b1, cross(axis, b1)];
}

function angleOn(circle: Circle, p: Vec): number {
  const [b1, b2] = frame(circle.a);
  return Math.atan2(dot(p, b2), dot(p, b1));
}

function pointOn(circle: Circle, angle: number): Vec {
  const [b1, b2] = frame(circle.a);
  const r = Math.sqrt(Math.max(0, 1 - circle.h * circle.h));
  return add(scale(circle.a, circle.h), scale(add(scale(b1, Math.cos(angle)), scale(b2, Math.sin(angle))), r));
}

// An angle difference wrapped into (-π, π]: arcs run the shorter way.
function wrap(angle: number): number {
  let out = angle;
  while (out <= -Math.PI) out += 2 * Math.PI;
  while (out > Math.PI) out -= 2 * Math.PI;
  return out;
}

export function meet(c1: Circle, c2: Circle): Vec[] {
  const c = dot(c1.a, c2.a);
  const d = 1 - c * c;
  if (d < 1e-12) return [];
  const q = add(scale(c1.a, (c1.h - c * c2.h) / d), scale(c2.a, (c2.h - c * c1.h) / d));
  const m = cross(c1.a, c2.a);
  const rest = 1 - dot(q, q);
  if (rest < 0) return [];
  const t = Math.sqrt(rest / dot(m, m));
  return [add(q, scale(m, t)), sub(q, scale(m, t))];
}

// The point of a circle nearest to a direction.
function project(p: Vec, circle: Circle): Vec {
  const r = Math.sqrt(Math.max(0, 1 - circle.h * circle.h));
  return add(scale(circle.a, circle.h), scale(normalise(sub(p, scale(circle.a, dot(p, circle.a)))), r));
}

// One piece of an outline: along `circle` from `from` by `angle` radians.
export interface Arc {
  circle: Circle;
  from: Vec;
  to: Vec;
  start: number;
  angle: number;
}

function arc(circle: Circle, from: Vec, to: Vec): Arc {
  const start = angleOn(circle, from);
  return { circle, from, to, start, angle: wrap(angleOn(circle, to) - start) };
}

function arcLength(circle: Circle, from: Vec, to: Vec): number {
  return Math.abs(arc(circle, from, to).angle) * Math.sqrt(Math.max(0, 1 - circle.h * circle.h));
}

interface Corner {
  p: Vec;
  circles: [number, number];
}

// The outline of the region inside all the circles, its corners rounded. `cornerDegrees`
// gives the starting rounding radius of a corner between circles i and j.
export function outline(circles: Circle[], cornerDegrees: (i: number, j: number) => number): Arc[] | null {
  const corners: Corner[] = [];
  for (let i = 0; i < circles.length; i++) {
    for (let j = i + 1; j < circles.length; j++) {
      for (const p of meet(circles[i], circles[j])) {
        const inside = circles.every((c, k) => k === i || k === j || dot(p, c.a) >= c.h - 1e-9);
        if (inside) corners.push({ p, circles: [i, j] });
      }
    }
  }
  if (corners.length < 2) return null;
  const mean = normalise(corners.reduce<Vec>((sum, corner) => add(sum, corner.p), [0, 0, 0]));
  const [b1, b2] = frame(mean);
  const angle = (p: Vec) => Math.atan2(dot(p, b2), dot(p, b1));
  corners.sort((x, y) => angle(x.p) - angle(y.p));

  // The circle each edge runs along, from corner k to corner k + 1.
  const edges: number[] = [];
  for (let k = 0; k < corners.length; k++) {
    const next = corners[(k + 1) % corners.length];
    const shared = corners[k].circles.filter((c) => next.circles.includes(c));
    if (shared.length === 0) return null;
    const previous = edges[k - 1];
    edges.push(shared.find((c) => c !== previous) ?? shared[0]);
  }

  // Each corner's touching points on its incoming and outgoing edge, and its rounding circle.
  const count = corners.length;
  const rounded = corners.map((corner, k) => {
    const incoming = circles[edges[(k - 1 + count) % count]];
    const outgoing = circles[edges[k]];
    const previous = corners[(k - 1 + count) % count].p;
    const next = corners[(k + 1) % count].p;
    const inLength = arcLength(incoming, corner.p, previous);
    const outLength = arcLength(outgoing, corner.p, next);
    let rho = cornerDegrees(edges[(k - 1 + count) % count], edges[k]) * degree;
    for (let attempt = 0; attempt < 40 && rho > 1e-6; attempt++, rho *= 0.8) {
      const moved = (c: Circle): Circle => ({ a: c.a, h: Math.sin(Math.asin(Math.max(-1, Math.min(1, c.h))) + rho) });
      const centres = meet(moved(incoming), moved(outgoing));
      if (centres.length === 0) continue;
      const centre = centres.reduce((best, p) => (dot(p, corner.p) > dot(best, corner.p) ? p : best));
      const touchIn = project(centre, incoming);
      const touchOut = project(centre, outgoing);
      if (arcLength(incoming, corner.p, touchIn) <= 0.48 * inLength && arcLength(outgoing, corner.p, touchOut) <= 0.48 * outLength) {
        return { touchIn, touchOut, round: { a: centre, h: Math.cos(rho) } as Circle };
      }
    }
    return { touchIn: corner.p, touchOut: corner.p, round: null as Circle | null };
  });

  const arcs: Arc[] = [];
  for (let k = 0; k < count; k++) {
    const corner = rounded[k];
    if (corner.round) arcs.push(arc(corner.round, corner.touchIn, corner.touchOut));
    arcs.push(arc(circles[edges[k]], corner.touchOut, rounded[(k + 1) % count].touchIn));
  }
  return arcs;
}

export interface BallLevel {
  cy: number;
  R: number;
  N: number;
  groove: number;
  leg: number | null;
  rim: number;
  corner: number;
  rimCorner: number;
  fade: [number, number];
}

// One level per size range, largest first: 96 px and up, 56 to 96, 22 to 56, below 22.
export const ballLevels: BallLevel[] = [
  { cy: 13, R: 6.8, N: 3, groove: 0.5, leg: null, rim: 0.55, corner: 4, rimCorner: 0, fade: [0.22, 0.3] },
  { cy: 13, R: 6.8, N: 2, groove: 0.75, leg: null, rim: 0.7, corner: 6, rimCorner: 6, fade: [0.35, 0.5] },
  { cy: 13, R: 6, N: 1, groove: 1, leg: 1.2, rim: 1, corner: 10, rimCorner: 10, fade: [0.4, 0.9] },
  { cy: 13.4, R: 5.3, N: 1, groove: 0.75, leg: 0.85, rim: 0.8, corner: 6, rimCorner: 4, fade: [0.4, 0.9] },
];
export const ballX = 24;

export const ballPalette = ["#f3ece0", "#f2c25a", "#ee8a70", "#74bb8e", "#6ea2e3", "#9d88e6"];
export const ballGrey = "#a9b1be";
export const ballDarkGrey = "#929bab";

// Colour index of each cell, by face × N² + row × N + column.
export const cellColours: Record<number, number[]> = {
  1: [0, 1, 4, 3, 2, 5],
  2: [5, 0, 1, 2, 5, 4, 3, 1, 5, 3, 4, 0, 0, 3, 2, 4, 5, 2, 3, 1, 2, 1, 4, 0],
  3: [
    0, 1, 0, 5, 4, 3, 2, 0, 1, 4, 2, 0, 3, 5, 3, 4, 0, 1, 1, 3, 5, 5, 0, 4, 4, 3, 5, 5, 3, 4, 1, 0, 2, 5, 3, 4, 2, 5, 2, 1, 3,
    1, 2, 4, 2, 2, 1, 5, 0, 3, 0, 2, 1, 4,
  ],
};

// The faces in order +x, -x, +y, -y, +z, -z: normal, u and v axes.
function face(k: number): { normal: Vec; u: Vec; v: Vec } {
  const axis = Math.floor(k / 2);
  const sign = k % 2 === 0 ? 1 : -1;
  const unit = (i: number): Vec => [i === 0 ? 1 : 0, i === 1 ? 1 : 0, i === 2 ? 1 : 0];
  return { normal: scale(unit(axis), sign), u: unit((axis + 1) % 3), v: unit((axis + 2) % 3) };
}
export const topFace = 2;
export const leftFace = 1;
export const rightFace = 4;

function steps(N: number): number[] {
  return Array.from({ length: N + 1 }, (_, i) => Math.tan((-45 + (90 * i) / N) * degree));
}

export interface CellSides {
  face: number;
  row: number;
  column: number;
  sides: Vec[];
  centre: Vec;
}

// Every cell of an N × N division of the six faces, with its four inward side axes.
export function cells(N: number): CellSides[] {
  const t = steps(N);
  const out: CellSides[] = [];
  for (let k = 0; k < 6; k++) {
    const { normal, u, v } = face(k);
    for (let r = 0; r < N; r++) {
      for (let c = 0; c < N; c++) {
        const sides = [
          normalise(sub(u, scale(normal, t[r]))),
          normalise(sub(v, scale(normal, t[c]))),
          scale(normalise(sub(u, scale(normal, t[r + 1]))), -1),
          scale(normalise(sub(v, scale(normal, t[c + 1]))), -1),
        ];
        const mid = (a: number, b: number) => Math.tan((Math.atan(a) + Math.atan(b)) / 2);
        const centre = normalise(add(add(normal, scale(u, mid(t[r], t[r + 1]))), scale(v, mid(t[c], t[c + 1]))));
        out.push({ face: k, row: r, column: c, sides, centre });
      }
    }
  }
  return out;
}

export const view = { yaw: 45, elevation: 24 };

export function turn(p: Vec): Vec {
  const Y = view.yaw * degree;
  const E = view.elevation * degree;
  const w = -p[0] * Math.sin(Y) + p[2] * Math.cos(Y);
  return [p[0] * Math.cos(Y) + p[2] * Math.sin(Y), p[1] * Math.cos(E) - w * Math.sin(E), p[1] * Math.sin(E) + w * Math.cos(E)];
}

// The circles of one cell in the 2D ball: four turned sides and the rim (index 4).
function cellCircles(cell: CellSides, level: BallLevel): Circle[] {
  const h = (width: number) => Math.min(0.5, width / (2 * level.R));
  const circles = cell.sides.map((axis) => {
    let width = level.groove;
    if (level.N === 1 && level.leg !== null) {
      const other = cell.face === leftFace ? rightFace : cell.face === rightFace ? leftFace : -1;
      if (other >= 0 && dot(axis, face(other).normal) < -0.5) width = level.leg;
    }
    return { a: turn(axis), h: h(width) };
  });
  const rimRatio = (level.R - level.rim) / level.R;
  circles.push({ a: [0, 0, 1], h: Math.sqrt(1 - rimRatio * rimRatio) });
  return circles;
}

function toPlane(p: Vec, level: BallLevel): [number, number] {
  return [ballX + level.R * p[0], level.cy - level.R * p[1]];
}

// The path data of an outline.
export function outlinePath(arcs: Arc[], level: BallLevel): string {
  const at = (p: Vec) => toPlane(p, level);
  const [sx, sy] = at(arcs[0].from);
  let d = `M${num(sx)} ${num(sy)}`;
  for (const piece of arcs) {
    const [ex, ey] = at(piece.to);
    const r = level.R * Math.sqrt(Math.max(0, 1 - piece.circle.h * piece.circle.h));
    const a = piece.circle.a;
    const minor = r * Math.abs(a[2]);
    if (Math.min(r, minor) < 0.005 || Math.abs(piece.angle) < 1e-6) {
      d += `L${num(ex)} ${num(ey)}`;
      continue;
    }
    const rotation = Math.abs(a[0]) < 1e-9 && Math.abs(a[1]) < 1e-9 ? 0 : Math.atan2(-a[0], -a[1]) / degree;
    const [x0, y0] = at(piece.from);
    const [xm, ym] = at(pointOn(piece.circle, piece.start + piece.angle / 2));
    const turnSign = (xm - x0) * (ey - ym) - (ym - y0) * (ex - xm);
    const large = Math.abs(piece.angle) > Math.PI ? 1 : 0;
    const sweep = turnSign > 0 ? 1 : 0;
    d += `A${num(r)} ${num(minor)} ${num(rotation)} ${large} ${sweep} ${num(ex)} ${num(ey)}`;
  }
  return d + "Z";
}

export function samplePoints(arcs: Arc[], perArc: (arc: Arc) => number): Vec[] {
  const points: Vec[] = [];
  for (const piece of arcs) {
    const n = perArc(piece);
    for (let i = 0; i < n; i++) points.push(pointOn(piece.circle, piece.start + (piece.angle * i) / n));
  }
  return points;
}

// How opaque a cell is drawn: thin slivers at the rim fade out.
export function fadeOpacity(arcs: Arc[], level: BallLevel, fade: [number, number]): number {
  const points = samplePoints(arcs, () => 16).map((p) => toPlane(p, level));
  let area = 0;
  let perimeter = 0;
  for (let i = 0; i < points.length; i++) {
    const [x1, y1] = points[i];
    const [x2, y2] = points[(i + 1) % points.length];
    area += x1 * y2 - x2 * y1;
    perimeter += Math.hypot(x2 - x1, y2 - y1);
  }
  const width = perimeter === 0 ? 0 : (2 * Math.abs(area / 2)) / perimeter;
  const u = Math.max(0, Math.min(1, (width - fade[0]) / (fade[1] - fade[0])));
  return u * u * (3 - 2 * u);
}

export interface DrawnCell {
  index: number;
  colour: number;
  d: string;
  opacity: number;
}

function cornerOf(level: BallLevel) {
  return (i: number, j: number) => (i === 4 || j === 4 ? level.rimCorner : level.corner);
}

// The cells of a level as drawn: path data, colour index and opacity (1 when opaque).
export function drawnCells(level: BallLevel, fade: [number, number] = level.fade): DrawnCell[] {
  const out: DrawnCell[] = [];
  cells(level.N).forEach((cell, index) => {
    const arcs = outline(cellCircles(cell, level), cornerOf(level));
    if (!arcs) return;
    const opacity = fadeOpacity(arcs, level, fade);
    if (opacity <= 0.02) return;
    out.push({
      index,
      colour: cellColours[level.N][index],
      d: outlinePath(arcs, level),
      opacity: opacity > 0.98 ? 1 : Math.round(opacity * 100) / 100,
    });
  });
  return out;
}

export interface Cell3d {
  face: number;
  row: number;
  column: number;
  colour: number;
  centre: Vec;
  outline: Vec[];
  hidden: boolean;
}

// The cells of the largest level for the 3D ball: unturned, without the rim, each arc
// sampled at one point per degree (at least two).
export function ballCells3d(): Cell3d[] {
  const level = ballLevels[0];
  const h = level.groove / (2 * level.R);
  const shown = new Set(drawnCells(level).map((cell) => cell.index));
  const unfaded = new Set(drawnCells(level, [-1, -0.5]).map((cell) => cell.index));
  return cells(level.N).map((cell, index) => {
    const arcs = outline(
      cell.sides.map((a) => ({ a, h })),
      () => level.corner,
    );
    return {
      face: cell.face,
      row: cell.row,
      column: cell.column,
      colour: cellColours[3][index],
      centre: cell.centre,
      outline: arcs ? samplePoints(arcs, (piece) => Math.max(2, Math.ceil(Math.abs(piece.angle) / degree))) : [],
      hidden: unfaded.has(index) && !shown.has(index),
    };
  });
}
