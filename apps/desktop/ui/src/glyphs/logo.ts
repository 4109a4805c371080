// The logo mark: a ring holding three curved lines, with the many-coloured ball at its
// top. Each size range has its own stroke weights and its own ball.
import { ballDarkGrey, ballGrey, ballLevels, ballPalette, ballX, drawnCells } from "./ball";
import { circle, path, stroke, fill, type Lod, type Mark, type Shape } from "./mark";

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

function ballShapes(): Shape[] {
  const out: Shape[] = [];
  ballLevels.forEach((level, i) => {
    const lod = ballLods[i];
    out.push(circle(ballX, level.cy, level.R, fill(level.N === 1 ? ballDarkGrey : ballGrey, { lod })));
    for (const cell of drawnCells(level)) {
      out.push(path(cell.d, fill(ballPalette[cell.colour], { lod, opacity: cell.opacity === 1 ? undefined : cell.opacity })));
    }
  });
  return out;
}

export const ringMark: Mark = { shapes: ringShapes() };
export const ballMark: Mark = { shapes: ballShapes() };
export const logoMark: Mark = { shapes: [...ringMark.shapes, ...ballMark.shapes] };
