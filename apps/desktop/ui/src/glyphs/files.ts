// Pictures of the file kinds: mostly a page with a folded corner in the kind's colour.
import { circle, fill, large, path, rect, small, stroke, type Mark, type Shape } from "./mark";

const page = "M12 6h17l9 9v25a2 2 0 0 1-2 2H12a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2Z";
const fold = "M29 6v7a2 2 0 0 0 2 2h7";

function pageMark(colour: string, marks: Shape[] = []): Mark {
  return {
    shapes: [path(page, fill(colour)), path(fold, fill("#fff", { opacity: 0.45 })), ...marks],
  };
}

const lines = (ys: number[]) => path(ys.map((y) => `M16 ${y}h16`).join(""), stroke("#fff", 2.4, { lod: large, opacity: 0.9 }));
const bar = (y: number) => path(`M16 ${y}h16`, stroke("#fff", 3.4, { lod: small }));

export const fileKindMarks: Record<string, Mark> = {
  pdf: pageMark("#ef6352", [lines([24, 29, 34]), bar(28)]),
  doc: pageMark("#4a88f2", [lines([22, 27, 32]), bar(27)]),
  sheet: pageMark("#23a565", [path("M16 22h16v12H16ZM16 28h16M24 22v12", stroke("#fff", 2.2)), ]),
  slides: pageMark("#f0ad32", [rect(16, 21, 16, 11, 1.5, stroke("#fff", 2.4))]),
  email: {
    shapes: [rect(7, 12, 34, 24, 4, fill("#8391a7")), path("M9 15l15 11 15-11", stroke("#fff", 2.6))],
  },
  thread: {
    shapes: [
      path("M8 12a4 4 0 0 1 4-4h16a4 4 0 0 1 4 4v9a4 4 0 0 1-4 4h-9l-6 5v-5h-1a4 4 0 0 1-4-4Z", fill("#64748b")),
      path("M36 18h1a4 4 0 0 1 4 4v9a4 4 0 0 1-4 4h-1v5l-6-5h-7a4 4 0 0 1-4-4v-3", fill("#64748b", { opacity: 0.55 })),
    ],
  },
  chat: { shapes: [path("M8 14a5 5 0 0 1 5-5h22a5 5 0 0 1 5 5v13a5 5 0 0 1-5 5H22l-8 7v-7h-1a5 5 0 0 1-5-5Z", fill("#2563eb"))] },
  note: pageMark("#cbd5e1", [path("M16 22h16M16 27h16M16 32h10", stroke("#64748b", 2.4))]),
  event: {
    shapes: [
      rect(8, 9, 32, 31, 5, fill("#ea5a4e")),
      rect(11, 18, 26, 19, 2.5, fill("#fff")),
      path("M17 6v6M31 6v6", stroke("#ea5a4e", 3)),
      circle(24, 27.5, 3, fill("#ea5a4e")),
    ],
  },
  code: pageMark("#5d6c8c", [path("M20 23l-4 4 4 4M28 23l4 4-4 4", stroke("#fff", 2.6))]),
  image: pageMark("#16a08b", [circle(19, 23, 2.6, fill("#fff")), path("M14 35l7-7 4 4 3-3 6 6", stroke("#fff", 2.4))]),
  video: pageMark("#e5487b", [path("M20 22v12l10-6Z", fill("#fff"))]),
  audio: pageMark("#ec7a2a", [path("M21 34V22l10-2v12", stroke("#fff", 2.4)), circle(19, 34, 2.6, fill("#fff")), circle(29, 32, 2.6, fill("#fff"))]),
  archive: pageMark("#a3805a", [path("M22 8v4M24 12v4M22 16v4M24 20v4", stroke("#fff", 2)), rect(20, 26, 6, 7, 1.5, fill("#fff"))]),
  text: pageMark("#8b95a7", [lines([22, 27, 32]), bar(27)]),
};
