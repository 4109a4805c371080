// The drawings: level of detail, tiles, gradient ids, the logo's parts by size, the letter
// mark, the ball's geometry and colour sequences, and well-formed vector-image texts.
import { render } from "@testing-library/react";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { appMarks, modelMarks } from "./ai";
import { ballCells3d, ballLevels, drawnCells } from "./ball";
import { fileKindMarks } from "./files";
import { Glyph, Logo, ServiceGlyph } from "./Glyph";
import { firstLetter, letterMark } from "./letter";
import { logoMark } from "./logo";
import { large, small, type Mark } from "./mark";
import { effectiveSize, num, renderMark, svgText, type SvgNode } from "./render";
import { colourSequence, ballSequences } from "./sequence";
import { fallbackMark, providerMarks, serviceMarks } from "./services";

const probe: Mark = {
  shapes: [
    { kind: "circle", cx: 24, cy: 24, r: 10, fill: "#111", lod: large },
    { kind: "circle", cx: 24, cy: 24, r: 12, fill: "grad:g", lod: small },
  ],
  gradients: [
    { id: "g", kind: "linear", x1: 0, y1: 0, x2: 48, y2: 48, stops: [{ offset: 0, color: "#fff" }, { offset: 1, color: "#000" }] },
    { id: "unused", kind: "radial", cx: 24, cy: 24, r: 24, stops: [] },
  ],
};

const all = (nodes: SvgNode[]): SvgNode[] => nodes.flatMap((n) => [n, ...all(n.children)]);

describe("renderer", () => {
  it("numbers have two decimals at most and never a minus zero", () => {
    expect([num(1.005), num(-0.001), num(0), num(2), num(-3.456)]).toEqual(["1", "0", "0", "2", "-3.46"]);
  });

  it("a 20 px tile draws its mark at 74 % and picks the small shapes for 14.8 px", () => {
    expect(effectiveSize(20, "tile")).toBeCloseTo(14.8);
    const nodes = renderMark(probe, { size: 20, variant: "tile" });
    const group = nodes.find((n) => n.tag === "g")!;
    expect(group.attrs.transform).toBe("translate(6.24 6.24) scale(0.74)");
    expect(group.children.map((n) => n.attrs.r)).toEqual(["12"]);
    expect(nodes[0].tag).toBe("defs");
    expect(nodes[0].children.map((n) => n.attrs.id)).toEqual(["g"]);
    // the same mark as a 40 px glyph: the large shape and no gradient at all
    const glyph = renderMark(probe, { size: 40 });
    expect(glyph.map((n) => n.tag)).toEqual(["circle"]);
  });

  it("a shape without fill is black, one with only a stroke is unfilled", () => {
    const nodes = renderMark({ shapes: [{ kind: "rect", x: 0, y: 0, width: 4, height: 4 }, { kind: "path", d: "M0 0", stroke: "#f00" }] }, { size: 24 });
    expect(nodes.map((n) => n.attrs.fill)).toEqual(["#000", "none"]);
    expect(nodes[1].attrs.strokeWidth).toBe("1");
  });

  it("a service glyph asked for at 4 px is drawn at 8 px; an unknown service draws the fallback", () => {
    const { container } = render(<ServiceGlyph service="gmail" size={4} />);
    const svg = container.querySelector("svg")!;
    expect([svg.getAttribute("width"), svg.getAttribute("height")]).toEqual(["8", "8"]);
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    const fallback = render(<ServiceGlyph service="nope" size={24} variant="glyph" title="Nope" />).container.querySelector("svg")!;
    expect(fallback.getAttribute("role")).toBe("img");
    expect(fallback.getAttribute("aria-label")).toBe("Nope");
    expect(fallback.querySelectorAll("rect").length).toBe(fallbackMark.shapes.filter((s) => s.kind === "rect").length);
  });

  it("two glyphs with gradients on one page keep their gradient ids apart", () => {
    const { container } = render(
      <>
        <Glyph mark={probe} size={16} />
        <Glyph mark={probe} size={16} />
      </>,
    );
    const ids = [...container.querySelectorAll("linearGradient")].map((g) => g.getAttribute("id")!);
    expect(ids).toHaveLength(2);
    expect(new Set(ids).size).toBe(2);
    for (const id of ids) expect(id).toMatch(/^pglyph[A-Za-z0-9_-]*-g$/);
    const fills = [...container.querySelectorAll("circle")].map((c) => c.getAttribute("fill"));
    expect(fills).toEqual(ids.map((id) => `url(#${id})`));
  });

  it("a data tile has rounded corners and a shadow by its size", () => {
    const shadow = (size: number) =>
      (render(<ServiceGlyph service="github" size={size} />).container.lastChild as SVGElement).getAttribute("style");
    expect(shadow(20)).toContain("border-radius: 22.92%");
    expect(shadow(20)).toContain("0 1px 1.5px rgb(15 23 42 / 0.07)");
    expect(shadow(32)).toContain("0 2px 6px -2px rgb(15 23 42 / 0.08)");
    expect(shadow(48)).toContain("0 6px 14px -6px rgb(15 23 42 / 0.12)");
  });
});

describe("logo", () => {
  it("the static logo at 24 px uses the one-cell ball of radius 6 and the 22-to-26 px ring", () => {
    const nodes = renderMark(logoMark(), { size: 24 });
    const circles = nodes.filter((n) => n.tag === "circle");
    expect(circles.map((c) => c.attrs.r)).toEqual(["20.6", "6"]);
    expect(circles[0].attrs.strokeWidth).toBe("3");
    expect(circles[1].attrs.fill).toBe("#929bab");
    const cells = nodes.filter((n) => n.tag === "path" && n.attrs.d.includes("A") && !n.attrs.d.startsWith("M12"));
    // the one-cell ball shows its top, left and right faces
    expect(cells.map((c) => c.attrs.fill).sort()).toEqual(["#6ea2e3", "#ee8a70", "#f2c25a"].sort());
  });

  it("each size range has its ring and ball", () => {
    const ring = (size: number) => renderMark(logoMark(), { size }).filter((n) => n.tag === "circle").map((c) => c.attrs.r);
    expect(ring(16)).toEqual(["20.3", "5.3"]);
    expect(ring(40)).toEqual(["20.8", "6"]);
    expect(ring(64)).toEqual(["21", "6.8"]);
    expect(ring(128)).toEqual(["21", "6.8"]);
  });

  it("the logo of one size is the whole logo's drawing at that size", () => {
    for (const size of [16, 24, 40, 64, 128]) expect(renderMark(logoMark(size), { size })).toEqual(renderMark(logoMark(), { size }));
  });

  it("the animated logo draws the ball as its own group over the ring", () => {
    const { container } = render(<Logo size={22} animated />);
    const group = container.querySelector("g[data-breathing]");
    expect(group).not.toBeNull();
    expect(group!.querySelector("circle")?.getAttribute("r")).toBe("6");
  });
});

describe("letter mark", () => {
  it("takes the first letter or digit of the trimmed text", () => {
    expect(firstLetter("  42 things")).toBe("4");
    expect(firstLetter("...!?")).toBe("?");
    expect(firstLetter("")).toBe("?");
    expect(firstLetter("émile")).toBe("É");
    expect(letterMark("apple")).toBe(letterMark("Avocado"));
  });
});

describe("ball", () => {
  it("levels keep their visible cells: one cell per face shows three, finer levels more, never the back", () => {
    expect(drawnCells(ballLevels[2]).map((c) => c.index).sort()).toEqual([1, 2, 4]);
    for (const level of ballLevels) {
      const cells = drawnCells(level);
      const faces = new Set(cells.map((c) => Math.floor(c.index / (level.N * level.N))));
      expect([...faces].every((f) => [1, 2, 4].includes(f)), `faces ${[...faces]}`).toBe(true);
      for (const cell of cells) {
        expect(cell.d).toMatch(/^M[-\d. ]+(A[-\d. ]+|L[-\d. ]+)+Z$/);
        expect(cell.opacity).toBeGreaterThan(0.02);
      }
    }
    expect(drawnCells(ballLevels[0]).length).toBeGreaterThan(drawnCells(ballLevels[1]).length);
  });

  it("the 3D ball's cells: all 54, outlines on the sphere, the rim's slivers hidden", () => {
    const cells = ballCells3d();
    expect(cells).toHaveLength(54);
    for (const cell of cells) {
      expect(cell.outline.length).toBeGreaterThan(8);
      for (const p of cell.outline) expect(Math.hypot(...p)).toBeCloseTo(1, 9);
    }
    const hidden = cells.filter((c) => c.hidden);
    expect(hidden.length).toBeGreaterThan(0);
    // hidden are the slivers at the rim that the 2D ball fades out: none of its drawn cells
    const drawn = new Set(drawnCells(ballLevels[0]).map((c) => c.index));
    cells.forEach((cell, index) => {
      if (cell.hidden) expect(drawn.has(index)).toBe(false);
    });
    expect(cells.filter((c) => !c.hidden && drawn.has(cells.indexOf(c))).length).toBe(drawn.size);
  });

  it("colour sequences use each colour equally, never twice in a row nor at both ends", () => {
    const sequence = colourSequence(36, 11);
    expect(sequence).toHaveLength(36);
    for (let i = 0; i < 36; i++) expect(sequence[i]).not.toBe(sequence[(i + 1) % 36]);
    for (let c = 0; c < 6; c++) expect(sequence.filter((x) => x === c)).toHaveLength(6);
    expect(colourSequence(36, 11)).toEqual(sequence);
    const [a, b, c] = ballSequences();
    expect(a).toEqual(sequence);
    expect(b).not.toEqual(a);
    expect(c).not.toEqual(b);
    // lengths that don't divide by six give the first colours one more use
    const odd = colourSequence(8, 23);
    expect([0, 1, 2, 3, 4, 5].map((k) => odd.filter((x) => x === k).length)).toEqual([2, 2, 1, 1, 1, 1]);
  });
});

it("every vector-image text of every drawing is well-formed XML", () => {
  const marks: Record<string, Mark> = { logo: logoMark(), fallback: fallbackMark, letter: letterMark("Q & <A>") };
  for (const [table, entries] of Object.entries({ service: serviceMarks, provider: providerMarks, model: modelMarks, app: appMarks, file: fileKindMarks })) {
    for (const [key, mark] of Object.entries(entries)) marks[`${table}-${key}`] = mark;
  }
  const folder = mkdtempSync(join(tmpdir(), "pemrik-svg-"));
  try {
    const files: string[] = [];
    for (const [name, mark] of Object.entries(marks)) {
      for (const size of [12, 20, 32, 64, 128]) {
        for (const variant of ["glyph", "tile"] as const) {
          const file = join(folder, `${name}-${size}-${variant}.svg`);
          writeFileSync(file, svgText(renderMark(mark, { size, variant, tile: "ai-round", idPrefix: "p-" }), size, `${name} "${size}" & <more>`));
          files.push(file);
        }
      }
    }
    execFileSync("xmllint", ["--noout", ...files]);
    expect(files.length).toBeGreaterThan(500);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
