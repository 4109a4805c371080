// The Markdown renderer against generated answers: seeded random texts made of the marks it
// reads (fences, bars, list markers, quotes, emphasis, brackets, backslashes), each drawn
// whole. None may throw, take long, nest past the caps, or draw a link that isn't https.
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Markdown } from "./markdown";

const pieces = ["```", "~~~", "`", "``", "|", "\\|", ":---", "---", "***", "**", "*", "__", "_", "> ", ">", "- ", "1. ", "2) ", "  ",
  "\t", "\n", "\n\n", "[", "]", "(", ")", "](", "https://a.example/x", "javascript:alert(1)", "http://b", "\\", "#", "## ", "word",
  " ", "\"t\"", "/work/plan.md", "//x", "•", "\r\n"];

// A small seeded generator, so a failure names a case that comes back.
function generator(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

const actions = { openLink: () => undefined, openPath: () => undefined, copy: () => undefined };

describe("the Markdown renderer on generated answers", () => {
  it("draws every one quickly, with https links only", () => {
    const random = generator(20261228);
    for (let n = 0; n < 1500; n++) {
      let text = "";
      const length = Math.floor(random() * 120);
      for (let i = 0; i < length; i++) text += pieces[Math.floor(random() * pieces.length)];
      const started = performance.now();
      let html = "";
      expect(() => (html = renderToStaticMarkup(<Markdown text={text} actions={actions} />)), JSON.stringify(text)).not.toThrow();
      expect(performance.now() - started, JSON.stringify(text)).toBeLessThan(250);
      for (const [, href] of html.matchAll(/href="([^"]*)"/g)) expect(href.startsWith("https://"), JSON.stringify(text)).toBe(true);
      expect(html).not.toMatch(/<script|on\w+="/);
    }
  });

  it("long runs of one mark stay within the caps and the time", () => {
    // Runs of brackets also before a "]" alone and before a "](" that never closes.
    const runs = ["> ", "*", "[", "`", "- ", "  - ", "|", "\\"].map((mark) => [mark, mark.repeat(5000) + "x"]);
    for (const [mark, text] of [...runs, ["[ ]", "[".repeat(5000) + "]x"], ["[ ](", "[".repeat(5000) + "](x"]]) {
      const started = performance.now();
      const html = renderToStaticMarkup(<Markdown text={text} actions={actions} />);
      expect(performance.now() - started, mark).toBeLessThan(2000);
      expect((html.match(/<blockquote/g) ?? []).length, mark).toBeLessThanOrEqual(8);
      expect((html.match(/<em>|<strong>/g) ?? []).length, mark).toBeLessThanOrEqual(5000);
    }
  });
});
