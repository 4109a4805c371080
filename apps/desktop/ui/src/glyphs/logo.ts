// The logo mark: a ring holding three curved lines, with the many-coloured ball at its
// top. Each size range has its own stroke weights and its own ball.
import { ballDarkGrey, ballGrey, ballLevels, ballPalette, ballX, drawnCells } from "./ball";
import { admits, circle, path, stroke, fill, type Lod, type Mark, type Shape } from "./mark";

const ink = "#0f1729";

interface RingForm {
  lod: Lod;
  r: number;
  colour: string;
  width: number;
  lines: { y: number; depth: number; width: number; opacity: number }[];
}

const lines = (ys: number[], depth: number, width: number, opacities: number[]) =>
  ys.map((y, i) => ({ y, depth, width, opacity: opacities[i] }));

const ringForms: RingForm[] = [
  { lod: { min: 56 }, r: 21, colour: ballGrey, width: 1.9, lines: lines([19.5, 26, 32.5], 3.8, 2.2, [1, 0.66, 0.4]) },
  { lod: { min: 26, max: 56 }, r: 20.8, colour: ballDarkGrey, width: 2.4, lines: lines([19.5, 26, 32.5], 3.8, 2.7, [1, 0.68, 0.42]) },
  { lod: { min: 22, max: 26 }, r: 20.6, colour: ballDarkGrey, width: 3, lines: lines([19.5, 26, 32.5], 3.8, 3.2, [1, 0.82, 0.62]) },
  { lod: { max: 22 }, r: 20.3, colour: ballDarkGrey, width: 3.6, lines: lines([20.5, 27, 33.5], 2.6, 3.2, [1, 0.75, 0.5]) },
];

// The ball levels' size ranges, in the order of `ballLevels`.
export const ballLods: Lod[] = [{ min: 96 }, { min: 56, max: 96 }, { min: 22, max: 56 }, { max: 22 }];

function ringShapes(): Shape[] {
  const out: Shape[] = [];
  for (const form of ringForms) {
    out.push(circle(24, 24, form.r, stroke(form.colour, form.width, { lod: form.lod })));
    for (const line of form.lines) {
      // half an ellipse from x 12 to x 36, bulging downwards
      out.push(path(`M12 ${line.y}A12 ${line.depth} 0 0 0 36 ${line.y}`, stroke(ink, line.width, { lod: form.lod, opacity: line.opacity })));
    }
  }
  return out;
}

// The ball's shapes of one size range, computed when first drawn: the finest level takes a
// while, and most pages show only one or two sizes.
const levelShapes = new Map<number, Shape[]>();
function ballShapesOf(i: number): Shape[] {
  let shapes = levelShapes.get(i);
  if (!shapes) {
    const level = ballLevels[i];
    const lod = ballLods[i];
    shapes = [circle(ballX, level.cy, level.R, fill(level.N === 1 ? ballDarkGrey : ballGrey, { lod }))];
    for (const cell of drawnCells(level)) {
      shapes.push(path(cell.d, fill(ballPalette[cell.colour], { lod, opacity: cell.opacity === 1 ? undefined : cell.opacity })));
    }
    levelShapes.set(i, shapes);
  }
  return shapes;
}

export function ballLevelFor(size: number): number {
  return ballLods.findIndex((lod) => admits(lod, size));
}

export const ringMark: Mark = { shapes: ringShapes() };

// The ball alone and the whole logo, at every size or only at the one given (the same
// drawing either way, since each shape is drawn only in its own size range).
export function ballMark(size?: number): Mark {
  return { shapes: size === undefined ? ballLods.flatMap((_, i) => ballShapesOf(i)) : ballShapesOf(ballLevelFor(size)) };
}

export function logoMark(size?: number): Mark {
  return { shapes: [...ringMark.shapes, ...ballMark(size).shapes] };
}
