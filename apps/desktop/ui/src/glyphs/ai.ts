// Pictures of the AI models and the AI apps, in the violet family.
import { serviceMarks } from "./services";
import { fill, path, rect, stroke, type Mark } from "./mark";

const violet = { base: "#7c3aed", deep: "#5b21b6", mid: "#6d28d9", light: "#8b5cf6", pale: "#a78bfa" };

function blocks(rows: string[], colour: string): Mark {
  // an M drawn as a 5 × 5 grid of blocks
  const shapes = [];
  for (let r = 0; r < rows.length; r++) {
    for (let c = 0; c < rows[r].length; c++) {
      if (rows[r][c] === "#") shapes.push(rect(9 + c * 6, 9 + r * 6, 6, 6, 0, fill(r < 2 ? violet.pale : colour)));
    }
  }
  return { shapes };
}

export const modelMarks: Record<string, Mark> = {
  qwen: {
    shapes: [
      path("M24 7l14 8v16l-14 8-14-8V15Z", stroke(violet.base, 3.4)),
      path("M24 24l8 8 4 4", stroke(violet.deep, 3.4)),
    ],
  },
  llama: { shapes: [path("M24 24c-4-6-7-9-10.5-9C9 15 6 19.5 6 25c0 4 2 7 5 7 4 0 7-5 13-8 6 3 9 8 13 8 3 0 5-3 5-7 0-5.5-3-10-7.5-10C31 15 28 18 24 24Z", stroke(violet.mid, 4))] },
  mistral: blocks(["#...#", "##.##", "#.#.#", "#...#", "#...#"], violet.base),
  gemma: {
    shapes: [
      path("M15 10h18l7 9-16 20L8 19Z", fill(violet.light)),
      path("M8 19h32M15 10l9 29 9-29", stroke(violet.deep, 1.6, { opacity: 0.6 })),
    ],
  },
  claude: { shapes: serviceMarks.claude.shapes.map((shape) => ({ ...shape, stroke: violet.base })) },
  gpt: { shapes: serviceMarks.chatgpt.shapes.map((shape) => ({ ...shape, stroke: violet.deep })) },
  gemini: { shapes: [path("M24 6C25.5 16 32 22.5 42 24C32 25.5 25.5 32 24 42C22.5 32 16 25.5 6 24C16 22.5 22.5 16 24 6Z", fill(violet.light))] },
};

// The ChatGPT knot in white, for the dark "Continue with ChatGPT" button.
export const chatgptOnDark: Mark = { shapes: serviceMarks.chatgpt.shapes.map((shape) => ({ ...shape, stroke: "#fff" })) };

export const appMarks: Record<string, Mark> = {
  chatgpt: modelMarks.gpt,
  claude: modelMarks.claude,
  gemini: modelMarks.gemini,
  cursor: { shapes: [path("M13 8l22 14-10 2.5L19.5 36Z", { ...fill(violet.base), ...stroke(violet.deep, 2) })] },
  muse: {
    shapes: [
      path("M10 38C10 20 20 10 38 10c0 18-10 28-28 28Z", fill(violet.light)),
      path("M12 36 28 20", stroke("#fff", 2.6)),
    ],
  },
  travel: { shapes: [path("M6 23 41 8 31 40l-8-12Z", fill(violet.base)), path("M23 28 41 8", stroke("#fff", 2.2))] },
  internal: {
    shapes: [
      rect(8, 16, 15, 24, 2, fill(violet.light)),
      rect(25, 8, 15, 32, 2, fill(violet.base)),
      path("M12 22h7M12 28h7M29 14h7M29 20h7M29 26h7", stroke("#fff", 2)),
    ],
  },
};
