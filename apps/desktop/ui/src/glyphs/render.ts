// Turns a drawing into vector elements at one size: the shapes its level of detail admits,
// the gradients those shapes use (under ids unique to one element), and for a tile the
// rounded backing with the drawing shrunk onto it. The same elements become React
// elements on the page or a standalone vector-image text.
import { admits, type Gradient, type Mark, type Shape } from "./mark";

export type Variant = "glyph" | "tile";
export type TileKind = "data" | "ai-square" | "ai-round";

export interface SvgNode {
  tag: string;
  attrs: Record<string, string>;
  children: SvgNode[];
  text?: string;
}

// Numbers at two decimals at most, never "-0".
export function num(value: number): string {
  const rounded = Math.round(value * 100) / 100;
  return rounded === 0 ? "0" : String(rounded);
}

// How much a tile shrinks its drawing, by the size asked for.
export function tileScale(size: number): number {
  if (size <= 20) return 0.74;
  if (size <= 36) return 0.68;
  return 0.64;
}

export function effectiveSize(size: number, variant: Variant): number {
  return variant === "tile" ? size * tileScale(size) : size;
}

const tileColours: Record<TileKind, { fill: string; edge: string; edgeOpacity: number }> = {
  data: { fill: "#fff", edge: "#0f172a", edgeOpacity: 0.08 },
  "ai-square": { fill: "#f5f3ff", edge: "#7c3aed", edgeOpacity: 0.16 },
  "ai-round": { fill: "#f5f3ff", edge: "#7c3aed", edgeOpacity: 0.16 },
};

function node(tag: string, attrs: Record<string, string | number | undefined>, children: SvgNode[] = []): SvgNode {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(attrs)) {
    if (value === undefined) continue;
    out[key] = typeof value === "number" ? num(value) : value;
  }
  return { tag, attrs: out, children };
}

function paint(value: string | undefined, prefix: string): string | undefined {
  if (value === undefined) return undefined;
  return value.startsWith("grad:") ? `url(#${prefix}${value.slice(5)})` : value;
}

function shapeNode(shape: Shape, prefix: string): SvgNode {
  const fill = shape.fill !== undefined ? paint(shape.fill, prefix) : shape.stroke !== undefined ? "none" : "#000";
  const common = {
    fill,
    stroke: paint(shape.stroke, prefix),
    strokeWidth: shape.stroke !== undefined ? (shape.strokeWidth ?? 1) : undefined,
    strokeLinecap: shape.cap,
    strokeLinejoin: shape.join,
    fillRule: shape.fillRule,
    opacity: shape.opacity,
    transform: shape.transform,
  };
  switch (shape.kind) {
    case "path":
      return node("path", { d: shape.d, ...common });
    case "circle":
      return node("circle", { cx: shape.cx, cy: shape.cy, r: shape.r, ...common });
    case "ellipse":
      return node("ellipse", { cx: shape.cx, cy: shape.cy, rx: shape.rx, ry: shape.ry, ...common });
    case "rect":
      return node("rect", { x: shape.x, y: shape.y, width: shape.width, height: shape.height, rx: shape.rx, ...common });
    case "text": {
      const text = node("text", {
        x: shape.x,
        y: shape.y,
        ...common,
        fontFamily: "Archivo Variable, ui-sans-serif, system-ui, sans-serif",
        fontSize: shape.fontSize,
        fontWeight: shape.fontWeight ?? 600,
        textAnchor: "middle",
        dominantBaseline: "central",
      });
      text.text = shape.text;
      return text;
    }
  }
}

function gradientNode(gradient: Gradient, prefix: string): SvgNode {
  const stops = gradient.stops.map((stop) =>
    node("stop", { offset: stop.offset, stopColor: stop.color, stopOpacity: stop.opacity }),
  );
  if (gradient.kind === "linear") {
    return node(
      "linearGradient",
      { id: prefix + gradient.id, gradientUnits: "userSpaceOnUse", x1: gradient.x1, y1: gradient.y1, x2: gradient.x2, y2: gradient.y2 },
      stops,
    );
  }
  return node(
    "radialGradient",
    { id: prefix + gradient.id, gradientUnits: "userSpaceOnUse", cx: gradient.cx, cy: gradient.cy, r: gradient.r, fx: gradient.fx, fy: gradient.fy },
    stops,
  );
}

function usedGradients(shapes: Shape[], gradients: Gradient[] | undefined): Gradient[] {
  if (!gradients) return [];
  const used = new Set<string>();
  for (const shape of shapes) {
    for (const value of [shape.fill, shape.stroke]) {
      if (value?.startsWith("grad:")) used.add(value.slice(5));
    }
  }
  return gradients.filter((gradient) => used.has(gradient.id));
}

function tileNodes(size: number, kind: TileKind): SvgNode[] {
  const w = 48 / Math.max(size, 1);
  const colours = tileColours[kind];
  const edge = { fill: "none", stroke: colours.edge, strokeOpacity: colours.edgeOpacity, strokeWidth: w };
  if (kind === "ai-round") {
    return [node("circle", { cx: 24, cy: 24, r: 24, fill: colours.fill }), node("circle", { cx: 24, cy: 24, r: 24 - w / 2, ...edge })];
  }
  return [
    node("rect", { x: 0, y: 0, width: 48, height: 48, rx: 11, fill: colours.fill }),
    node("rect", { x: w / 2, y: w / 2, width: 48 - w, height: 48 - w, rx: 11 - w / 2, ...edge }),
  ];
}

export interface RenderOptions {
  size: number;
  variant?: Variant;
  tile?: TileKind;
  // put before every gradient id, so that glyphs on one page never share gradients
  idPrefix?: string;
}

export function renderMark(mark: Mark, options: RenderOptions): SvgNode[] {
  const variant = options.variant ?? "glyph";
  const prefix = options.idPrefix ?? "";
  const effective = effectiveSize(options.size, variant);
  const shapes = mark.shapes.filter((shape) => admits(shape.lod, effective));
  const gradients = usedGradients(shapes, mark.gradients);
  const out: SvgNode[] = [];
  if (gradients.length > 0) {
    out.push(node("defs", {}, gradients.map((gradient) => gradientNode(gradient, prefix))));
  }
  const drawn = shapes.map((shape) => shapeNode(shape, prefix));
  if (variant === "glyph") return [...out, ...drawn];
  const s = tileScale(options.size);
  const shift = 24 * (1 - s);
  return [
    ...out,
    ...tileNodes(options.size, options.tile ?? "data"),
    node("g", { transform: `translate(${num(shift)} ${num(shift)}) scale(${num(s)})` }, drawn),
  ];
}

// The attributes whose names the vector-image text writes hyphenated.
const hyphenated: Record<string, string> = {
  strokeWidth: "stroke-width",
  strokeLinecap: "stroke-linecap",
  strokeLinejoin: "stroke-linejoin",
  strokeOpacity: "stroke-opacity",
  fillOpacity: "fill-opacity",
  fillRule: "fill-rule",
  stopColor: "stop-color",
  stopOpacity: "stop-opacity",
  fontFamily: "font-family",
  fontSize: "font-size",
  fontWeight: "font-weight",
  textAnchor: "text-anchor",
  dominantBaseline: "dominant-baseline",
};

export function escapeXml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

function nodeText(item: SvgNode): string {
  const attrs = Object.entries(item.attrs)
    .map(([key, value]) => ` ${hyphenated[key] ?? key}="${escapeXml(value)}"`)
    .join("");
  const inner = (item.text !== undefined ? escapeXml(item.text) : "") + item.children.map(nodeText).join("");
  return inner === "" ? `<${item.tag}${attrs}/>` : `<${item.tag}${attrs}>${inner}</${item.tag}>`;
}

// A standalone vector-image document of the rendered elements.
export function svgText(nodes: SvgNode[], size: number, title?: string): string {
  const label = title ? ` role="img" aria-label="${escapeXml(title)}"` : "";
  const head = title ? `<title>${escapeXml(title)}</title>` : "";
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="${num(size)}" height="${num(size)}" viewBox="0 0 48 48" fill="none"${label}>` +
    head +
    nodes.map(nodeText).join("") +
    `</svg>`
  );
}
