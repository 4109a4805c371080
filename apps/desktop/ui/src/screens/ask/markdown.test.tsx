import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it, vi } from "vitest";
import { render, screen, fireEvent } from "@testing-library/react";
import { blockSources, Markdown, MarkdownCache, parseBlocks, parseInline, tableCells } from "./markdown";

const actions = { openLink: vi.fn(), openPath: vi.fn(), copy: vi.fn() };
// The drawn HTML without the classes, so the cases read as structure.
const html = (text: string) =>
  renderToStaticMarkup(<Markdown text={text} actions={actions} />)
    .replace(/ class="[^"]*"/g, "")
    .replace(/^<div>|<\/div>$/g, "");

describe("Markdown blocks", () => {
  it.each([
    ["a heading and a paragraph keeping its line breaks", "# Title\none\ntwo", "<h1>Title</h1><p>one<br/>two</p>"],
    ["seven hashes are text", "####### x", "<p>####### x</p>"],
    ["a rule", "a\n\n- - -\n\nb", "<p>a</p><hr/><p>b</p>"],
    ["a quotation holds blocks", "> # In\n> text", "<blockquote><h1>In</h1><p>text</p></blockquote>"],
    ["a numbered list starts at its first number", "3. a\n4. b", '<ol start="3"><li><p>a</p></li><li><p>b</p></li></ol>'],
    ["another kind of marker ends the list", "- a\n1. b", '<ul><li><p>a</p></li></ul><ol start="1"><li><p>b</p></li></ol>'],
    ["an item's indented lines are blocks", "- a\n  - b", "<ul><li><p>a</p><ul><li><p>b</p></li></ul></li></ul>"],
    ["deeper nesting is plain text", "- a\n  - b\n    - c", "<ul><li><p>a</p><ul><li><p>b<br/>- c</p></li></ul></li></ul>"],
  ])("%s", (_name, text, expected) => {
    expect(html(text)).toBe(expected);
  });

  it("tables take their alignment from the separator, and escaped or quoted bars stay in cells", () => {
    const text = "| a | b | c |\n|:---|:---:|---:|\n| 1 \\| 2 | `x|y` | 3 |\n\nafter";
    const [table] = parseBlocks(text);
    expect(table).toEqual({ kind: "table", align: ["left", "center", "right"], head: ["a", "b", "c"], rows: [["1 | 2", "`x|y`", "3"]] });
    expect(html(text)).toContain('<td>1 | 2</td><td><code>x|y</code></td><td>3</td>');
    expect(tableCells("a|b")).toEqual(["a", "b"]);
    expect(parseBlocks("a | b\n| -- |")[0].kind).toBe("paragraph");
  });

  it.each([
    ["backticks with a language", "```ts\nconst a = 1;\n```", "ts", "const a = 1;"],
    ["a longer fence closes only on as many marks", "~~~~\n~~~\nx\n~~~~", "", "~~~\nx"],
    ["an unclosed fence runs to the end", "```\n# not a heading", "", "# not a heading"],
  ])("fences: %s", (_name, text, language, code) => {
    expect(parseBlocks(text)).toEqual([{ kind: "code", language, text: code }]);
  });

  it("caps quotation nesting", () => {
    const deep = `${">".repeat(40)} deep`;
    let block = parseBlocks(deep)[0];
    let levels = 0;
    while (block.kind === "quote") {
      levels++;
      block = block.blocks[0];
    }
    expect(levels).toBe(8);
    expect(block.kind).toBe("paragraph");
  });
});

describe("Markdown inline", () => {
  it.each([
    ["bold, italic and both", "**b** *i* ***bi*** __u__", "<p><strong>b</strong> <em>i</em> <strong><em>bi</em></strong> <strong>u</strong></p>"],
    ["underscores inside a word stay", "snake_case_name", "<p>snake_case_name</p>"],
    ["escapes", "\\*not\\* \\`code\\`", "<p>*not* `code`</p>"],
    ["code", "use `a*b*c`", "<p>use <code>a*b*c</code></p>"],
    ["double backticks hold one", "``a ` b``", "<p><code>a ` b</code></p>"],
    ["a javascript: link is text", "[click](javascript:alert(1))", "<p>click</p>"],
    ["an http link is text", "[site](http://example.com)", "<p>site</p>"],
    ["an https link opens", '[site](https://example.com "Title")', '<p><a href="https://example.com">site</a></p>'],
  ])("%s", (_name, text, expected) => {
    expect(html(text)).toBe(expected);
  });

  it("caps inline nesting", () => {
    const deep = "*".repeat(60) + "x" + "*".repeat(60);
    let pieces = parseInline(deep);
    let levels = 0;
    while (pieces.length === 1 && "children" in pieces[0]) {
      levels++;
      pieces = pieces[0].children;
    }
    expect(levels).toBeLessThanOrEqual(13);
  });

  it("a drive path in code is a button that opens it; a link opens through the window", () => {
    render(<Markdown text={"See `/work/plan.md` and `//not` and [docs](https://example.com/a)"} actions={actions} />);
    fireEvent.click(screen.getByRole("button", { name: "plan.md" }));
    expect(actions.openPath).toHaveBeenCalledWith("/work/plan.md");
    expect(screen.getByText("//not").tagName).toBe("CODE");
    fireEvent.click(screen.getByRole("link", { name: "docs" }));
    expect(actions.openLink).toHaveBeenCalledWith("https://example.com/a");
  });
});

describe("drawing a streaming answer", () => {
  it("pieces split at blank lines outside fences, lists stay whole", () => {
    expect(blockSources("a\n\n```\nx\n\ny\n```\n\n- 1\n\n- 2\n\nb")).toEqual(["a", "```\nx\n\ny\n```", "- 1\n\n- 2", "b"]);
  });

  it("reuses the pieces that did not change", () => {
    const cache = new MarkdownCache(actions);
    const first = cache.draw("para one\n\npara") as unknown[];
    const second = cache.draw("para one\n\npara two") as unknown[];
    expect(second[0]).toBe(first[0]);
    expect(second[1]).not.toBe(first[1]);
  });
});
