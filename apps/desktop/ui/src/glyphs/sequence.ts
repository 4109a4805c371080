// Colour sequences for the 3D ball's cells: every palette colour equally often, never the
// same colour twice in a row nor at both ends, drawn from a seeded generator so the ball
// looks the same on every start.
import { ballPalette } from "./ball";

export const ball3d = { cells: 36, edge: 0.132, corner: 0.028, seeds: [11, 23, 37] };

export function colourSequence(length: number, seed: number, colours = ballPalette.length): number[] {
  let n = seed >>> 0;
  const random = () => {
    n = (Math.imul(n, 1664525) + 1013904223) >>> 0;
    return n / 4294967296;
  };
  for (;;) {
    const left = Array.from({ length: colours }, (_, c) => Math.floor(length / colours) + (c < length % colours ? 1 : 0));
    const out: number[] = [];
    let abandoned = false;
    for (let position = 0; position < length; position++) {
      const weights = [...left];
      if (position > 0) weights[out[position - 1]] = 0;
      if (position === length - 1 && position > 0) weights[out[0]] = 0;
      const total = weights.reduce((sum, w) => sum + w, 0);
      if (total === 0) {
        abandoned = true;
        break;
      }
      let rest = random() * total;
      let pick = weights.length - 1;
      for (let c = 0; c < weights.length; c++) {
        rest -= weights[c];
        if (rest < 0) {
          pick = c;
          break;
        }
      }
      out.push(pick);
      left[pick] -= 1;
    }
    if (!abandoned) return out;
  }
}

export const ballSequences = (): number[][] => ball3d.seeds.map((seed) => colourSequence(ball3d.cells, seed));
