// What a drawing is made of: shapes on a 48-unit grid, each drawn only at the sizes its
// level of detail admits, and the gradients the shapes paint with ("grad:" and an id).

export interface Lod {
  min?: number;
  max?: number;
}

// Sizes from 26 px up, and below 26 px: most drawings have a bold small form.
export const large: Lod = { min: 26 };
export const small: Lod = { max: 26 };

interface Paint {
  fill?: string;
  stroke?: string;
  strokeWidth?: number;
  cap?: "butt" | "round" | "square";
  join?: "miter" | "round" | "bevel";
  fillRule?: "nonzero" | "evenodd";
  opacity?: number;
  transform?: string;
  lod?: Lod;
}

export type Shape =
  | ({ kind: "path"; d: string } & Paint)
  | ({ kind: "circle"; cx: number; cy: number; r: number } & Paint)
  | ({ kind: "ellipse"; cx: number; cy: number; rx: number; ry: number } & Paint)
  | ({ kind: "rect"; x: number; y: number; width: number; height: number; rx?: number } & Paint)
  | ({ kind: "text"; x: number; y: number; text: string; fontSize: number; fontWeight?: number } & Paint);

export interface Stop {
  offset: number;
  color: string;
  opacity?: number;
}

export type Gradient =
  | { id: string; kind: "linear"; x1: number; y1: number; x2: number; y2: number; stops: Stop[] }
  | { id: string; kind: "radial"; cx: number; cy: number; r: number; fx?: number; fy?: number; stops: Stop[] };

export interface Mark {
  shapes: Shape[];
  gradients?: Gradient[];
}

// The two shorthands most drawings are made of.
export function fill(paint: string, extra: Partial<Paint> = {}): Paint {
  return { fill: paint, ...extra };
}

export function stroke(paint: string, width = 1, extra: Partial<Paint> = {}): Paint {
  return { stroke: paint, strokeWidth: width, cap: "round", join: "round", ...extra };
}

export const path = (d: string, paint: Paint): Shape => ({ kind: "path", d, ...paint });
export const circle = (cx: number, cy: number, r: number, paint: Paint): Shape => ({ kind: "circle", cx, cy, r, ...paint });
export const ellipse = (cx: number, cy: number, rx: number, ry: number, paint: Paint): Shape => ({
  kind: "ellipse",
  cx,
  cy,
  rx,
  ry,
  ...paint,
});
export const rect = (x: number, y: number, width: number, height: number, rx: number | undefined, paint: Paint): Shape => ({
  kind: "rect",
  x,
  y,
  width,
  height,
  rx,
  ...paint,
});
export const text = (x: number, y: number, value: string, fontSize: number, paint: Paint & { fontWeight?: number }): Shape => ({
  kind: "text",
  x,
  y,
  text: value,
  fontSize,
  ...paint,
});

export function admits(lod: Lod | undefined, size: number): boolean {
  if (!lod) return true;
  if (lod.min !== undefined && size < lod.min) return false;
  if (lod.max !== undefined && size >= lod.max) return false;
  return true;
}
