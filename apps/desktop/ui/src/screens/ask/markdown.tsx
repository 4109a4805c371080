// The answer text of the Ask screen, read as Markdown and drawn as React elements only (no
// HTML is ever parsed from the text): fenced code, headings, rules, quotations, tables with
// alignment, lists, paragraphs, and inline code, drive-path buttons, https links, bold and
// italic. Nesting is capped so a hostile answer can't exhaust the stack. Blocks that did not
// change since the last draw are reused, so a streaming answer redraws only its last block.
import { createElement, Fragment, useState, type ReactNode } from "react";

export interface MarkdownActions {
  openLink: (url: string) => void;
  openPath: (path: string) => void;
  copy: (text: string) => void;
}

export const kMostQuoteDepth = 8;
export const kMostInlineDepth = 12;

export type Align = "left" | "center" | "right";

export type Block =
  | { kind: "code"; language: string; text: string }
  | { kind: "heading"; level: number; text: string }
  | { kind: "rule" }
  | { kind: "quote"; blocks: Block[] }
  | { kind: "table"; align: Align[]; head: string[]; rows: string[][] }
  | { kind: "list"; ordered: boolean; start: number; items: Block[][] }
  | { kind: "paragraph"; text: string };

const fenceOpen = /^ {0,3}(`{3,}|~{3,})[ \t]*([^\s`]*)[^`]*$/;
const heading = /^(#{1,6}) (.*)$/;
const rule = /^ {0,3}([*\-_])(?:[ \t]*\1){2,}[ \t]*$/;
const listItem = /^([ \t]*)([-+*•]|\d{1,9}[.)]) (.*)$/;
const separatorCell = /^\s*:?-{3,}:?\s*$/;

function blank(line: string): boolean {
  return line.trim() === "";
}

// The cells of a table row: bars split, except an escaped bar or one inside backticks.
export function tableCells(line: string): string[] {
  const cells: string[] = [];
  let cell = "";
  let ticks = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === "\\" && line[i + 1] === "|") {
      cell += "|";
      i++;
      continue;
    }
    if (c === "`") {
      let run = 0;
      while (line[i + run] === "`") run++;
      if (ticks === 0) ticks = run;
      else if (ticks === run) ticks = 0;
      cell += "`".repeat(run);
      i += run - 1;
      continue;
    }
    if (c === "|" && ticks === 0) {
      cells.push(cell);
      cell = "";
      continue;
    }
    cell += c;
  }
  cells.push(cell);
  const trimmed = cells.map((c) => c.trim());
  if (trimmed.length > 1 && trimmed[0] === "" && line.trimStart().startsWith("|")) trimmed.shift();
  if (trimmed.length > 1 && trimmed[trimmed.length - 1] === "" && line.trimEnd().endsWith("|")) trimmed.pop();
  return trimmed;
}

function isSeparator(line: string): boolean {
  if (!line.includes("-")) return false;
  const cells = tableCells(line);
  return cells.length > 0 && cells.every((c) => separatorCell.test(c));
}

function alignOf(cell: string): Align {
  const c = cell.trim();
  if (c.startsWith(":") && c.endsWith(":")) return "center";
  if (c.endsWith(":")) return "right";
  return "left";
}

function startsBlock(lines: string[], i: number): boolean {
  const line = lines[i];
  return (
    fenceOpen.test(line) ||
    heading.test(line) ||
    rule.test(line) ||
    line.trimStart().startsWith(">") ||
    (line.includes("|") && i + 1 < lines.length && isSeparator(lines[i + 1])) ||
    listItem.test(line)
  );
}

function indentOf(text: string): number {
  let n = 0;
  for (const c of text) {
    if (c === " ") n += 1;
    else if (c === "\t") n += 4;
    else break;
  }
  return n;
}

// The blocks of the text; `depth` counts quotations and list nesting around it.
export function parseBlocks(source: string, depth = 0): Block[] {
  const lines = source.replace(/\r\n?/g, "\n").split("\n");
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (blank(line)) {
      i++;
      continue;
    }
    const fence = fenceOpen.exec(line);
    if (fence) {
      const mark = fence[1];
      const body: string[] = [];
      i++;
      while (i < lines.length) {
        const close = lines[i].trim();
        if (close.length >= mark.length && close === mark[0].repeat(close.length) && /^ {0,3}\S/.test(lines[i])) break;
        body.push(lines[i]);
        i++;
      }
      i++;
      blocks.push({ kind: "code", language: fence[2], text: body.join("\n") });
      continue;
    }
    const head = heading.exec(line);
    if (head) {
      blocks.push({ kind: "heading", level: head[1].length, text: head[2].trim() });
      i++;
      continue;
    }
    if (rule.test(line)) {
      blocks.push({ kind: "rule" });
      i++;
      continue;
    }
    if (line.trimStart().startsWith(">")) {
      const inner: string[] = [];
      while (i < lines.length && lines[i].trimStart().startsWith(">")) {
        inner.push(lines[i].trimStart().replace(/^> ?/, ""));
        i++;
      }
      if (depth >= kMostQuoteDepth) blocks.push({ kind: "paragraph", text: inner.join("\n") });
      else blocks.push({ kind: "quote", blocks: parseBlocks(inner.join("\n"), depth + 1) });
      continue;
    }
    if (line.includes("|") && i + 1 < lines.length && isSeparator(lines[i + 1])) {
      const head = tableCells(line);
      const align = tableCells(lines[i + 1]).map(alignOf);
      const rows: string[][] = [];
      i += 2;
      while (i < lines.length && !blank(lines[i]) && lines[i].includes("|")) {
        rows.push(tableCells(lines[i]));
        i++;
      }
      blocks.push({ kind: "table", align, head, rows });
      continue;
    }
    const item = listItem.exec(line);
    if (item) {
      const indent = indentOf(item[1]);
      const ordered = /\d/.test(item[2]);
      const delimiter = ordered ? item[2].slice(-1) : "";
      const start = ordered ? Number.parseInt(item[2], 10) : 1;
      const items: string[][] = [];
      while (i < lines.length) {
        const next = listItem.exec(lines[i]);
        if (!next || indentOf(next[1]) !== indent || /\d/.test(next[2]) !== ordered) break;
        if (ordered && next[2].slice(-1) !== delimiter) break;
        const body = [next[3]];
        i++;
        while (i < lines.length && !blank(lines[i]) && indentOf(lines[i]) > indent) {
          body.push(lines[i]);
          i++;
        }
        items.push(body);
        while (i < lines.length && blank(lines[i]) && i + 1 < lines.length && listItem.test(lines[i + 1])) i++;
      }
      blocks.push({
        kind: "list",
        ordered,
        start,
        items: items.map((body) =>
          depth < 1
            ? parseItem(body, depth + 1)
            : [{ kind: "paragraph" as const, text: body.map((l) => l.trim()).join("\n") }],
        ),
      });
      continue;
    }
    const paragraph: string[] = [line];
    i++;
    while (i < lines.length && !blank(lines[i]) && !startsBlock(lines, i)) {
      paragraph.push(lines[i]);
      i++;
    }
    blocks.push({ kind: "paragraph", text: paragraph.join("\n") });
  }
  return blocks;
}

// An item's first line is its text; its indented lines are blocks again.
function parseItem(body: string[], depth: number): Block[] {
  const rest = body.slice(1);
  const lowest = Math.min(...rest.map(indentOf), Number.MAX_SAFE_INTEGER);
  const inner = rest.map((l) => l.slice(Math.min(lowest, indentOf(l))));
  return [{ kind: "paragraph", text: body[0] }, ...(inner.length ? parseBlocks(inner.join("\n"), depth) : [])];
}

// Inline pieces.
export type Inline =
  | { kind: "text"; text: string }
  | { kind: "code"; text: string }
  | { kind: "path"; path: string }
  | { kind: "link"; url: string; children: Inline[] }
  | { kind: "strong" | "em" | "strongEm"; children: Inline[] }
  | { kind: "break" };

const escapable = new Set("\\`*_[]{}()#+.!>|~-");

function isWordChar(c: string | undefined): boolean {
  return !!c && /[\p{L}\p{N}]/u.test(c);
}

function findClosing(text: string, from: number, mark: string): number {
  for (let i = from; i < text.length; i++) {
    if (text[i] === "\\") {
      i++;
      continue;
    }
    if (text.startsWith(mark, i)) {
      if (mark.length === 1 && text[i + 1] === mark) {
        i++;
        continue;
      }
      if (mark === "_" && isWordChar(text[i + 1])) continue;
      return i;
    }
  }
  return -1;
}

// The parenthesis that closes the one before `from`, counting the pairs inside; -1 when none.
function closingParen(text: string, from: number): number {
  let open = 1;
  for (let i = from; i < text.length; i++) {
    if (text[i] === "\\") i++;
    else if (text[i] === "(") open++;
    else if (text[i] === ")" && --open === 0) return i;
  }
  return -1;
}

export function parseInline(text: string, depth = 0): Inline[] {
  const out: Inline[] = [];
  let plain = "";
  const flush = () => {
    if (plain) out.push({ kind: "text", text: plain });
    plain = "";
  };
  // The last search for a link's "]" and "(...)": a "[" after where that search started and
  // before the "]" it found steps through the same characters to the same end, so a run of
  // brackets costs one search, not one each.
  let searchedFrom = Infinity;
  let searchedEnd = -1;
  let searchedClose = -1;
  for (let i = 0; i < text.length; ) {
    const c = text[i];
    if (c === "\\" && i + 1 < text.length && escapable.has(text[i + 1])) {
      plain += text[i + 1];
      i += 2;
      continue;
    }
    if (c === "\n") {
      flush();
      out.push({ kind: "break" });
      i++;
      continue;
    }
    if (c === "`") {
      let run = 0;
      while (text[i + run] === "`") run++;
      const ticks = "`".repeat(run);
      let close = text.indexOf(ticks, i + run);
      while (close >= 0 && text[close + run] === "`") {
        let skip = close;
        while (text[skip] === "`") skip++;
        close = text.indexOf(ticks, skip);
      }
      if (close < 0) {
        plain += ticks;
        i += run;
        continue;
      }
      flush();
      const code = text.slice(i + run, close).trim();
      if (code.startsWith("/") && !code.startsWith("//")) out.push({ kind: "path", path: code });
      else out.push({ kind: "code", text: code });
      i = close + run;
      continue;
    }
    if (c === "[" && depth < kMostInlineDepth) {
      const reuse = i + 1 > searchedFrom && (searchedEnd < 0 || i + 1 <= searchedEnd);
      if (!reuse) {
        searchedFrom = i + 1;
        searchedEnd = findClosing(text, i + 1, "]");
        searchedClose = searchedEnd > 0 && text[searchedEnd + 1] === "(" ? closingParen(text, searchedEnd + 2) : -1;
      }
      const end = searchedEnd;
      if (end > 0 && text[end + 1] === "(") {
        const close = searchedClose;
        if (close > 0) {
          const target = text.slice(end + 2, close).trim();
          const url = target.replace(/\s+"[^"]*"$/, "");
          const label = parseInline(text.slice(i + 1, end), depth + 1);
          flush();
          if (/^https:\/\/\S+$/i.test(url)) out.push({ kind: "link", url, children: label });
          else out.push(...label);
          i = close + 1;
          continue;
        }
      }
    }
    if ((c === "*" || c === "_") && depth < kMostInlineDepth) {
      const triple = c === "*" && text.startsWith("***", i);
      const double = text.startsWith(c + c, i);
      const mark = triple ? "***" : double ? c + c : c;
      const opensInWord = c === "_" && isWordChar(text[i - 1]);
      if (!opensInWord && text[i + mark.length] && !/\s/.test(text[i + mark.length])) {
        const close = findClosing(text, i + mark.length, mark);
        if (close > i + mark.length && !(c === "_" && isWordChar(text[close + mark.length]))) {
          flush();
          const kind = mark.length === 3 ? "strongEm" : mark.length === 2 ? "strong" : "em";
          out.push({ kind, children: parseInline(text.slice(i + mark.length, close), depth + 1) });
          i = close + mark.length;
          continue;
        }
      }
      plain += mark;
      i += mark.length;
      continue;
    }
    plain += c;
    i++;
  }
  flush();
  return out;
}

// The name shown for a drive path: its last segment ("Drive" for the root).
export function pathName(path: string): string {
  const segments = path.split("/").filter((s) => s !== "");
  return segments.length ? segments[segments.length - 1] : "Drive";
}

function drawInline(pieces: Inline[], actions: MarkdownActions): ReactNode[] {
  return pieces.map((piece, key) => {
    switch (piece.kind) {
      case "text":
        return piece.text;
      case "break":
        return <br key={key} />;
      case "code":
        return (
          <code key={key} className="rounded bg-black/5 px-1 font-mono text-[0.9em]">
            {piece.text}
          </code>
        );
      case "path":
        return (
          <button key={key} type="button" className="rounded bg-black/5 px-1 text-[0.9em] underline" title={piece.path}
            onClick={() => actions.openPath(piece.path)}>
            {pathName(piece.path)}
          </button>
        );
      case "link":
        return (
          <a key={key} href={piece.url} className="underline" onClick={(e) => {
            e.preventDefault();
            actions.openLink(piece.url);
          }}>
            {drawInline(piece.children, actions)}
          </a>
        );
      case "strong":
        return <strong key={key}>{drawInline(piece.children, actions)}</strong>;
      case "em":
        return <em key={key}>{drawInline(piece.children, actions)}</em>;
      case "strongEm":
        return (
          <strong key={key}>
            <em>{drawInline(piece.children, actions)}</em>
          </strong>
        );
    }
  });
}

const alignClass: Record<Align, string> = { left: "text-left", center: "text-center", right: "text-right" };

function CodeBlock({ language, text, copy }: { language: string; text: string; copy: (text: string) => void }) {
  const [copied, setCopied] = useState(false);
  return (
    <div className="my-2 overflow-hidden rounded-lg border border-black/10">
      <div className="flex items-center justify-between bg-black/5 px-3 py-1 text-xs">
        <span>{language || "Code"}</span>
        <button type="button" onClick={() => {
          copy(text);
          setCopied(true);
        }}>
          {copied ? "Copied" : "Copy code"}
        </button>
      </div>
      <pre className="overflow-x-auto p-3 font-mono text-[0.85em]">
        <code>{text}</code>
      </pre>
    </div>
  );
}

export function drawBlock(block: Block, actions: MarkdownActions, key: number): ReactNode {
  switch (block.kind) {
    case "code":
      return <CodeBlock key={key} language={block.language} text={block.text} copy={actions.copy} />;
    case "heading":
      return createElement(
        `h${block.level}`,
        { key, className: block.level <= 2 ? "mt-3 mb-1 text-lg font-semibold" : "mt-2 mb-1 font-semibold" },
        drawInline(parseInline(block.text), actions),
      );
    case "rule":
      return <hr key={key} className="my-3 border-black/10" />;
    case "quote":
      return (
        <blockquote key={key} className="my-2 border-l-2 border-black/20 pl-3">
          {block.blocks.map((b, i) => drawBlock(b, actions, i))}
        </blockquote>
      );
    case "table":
      return (
        <div key={key} className="my-2 overflow-x-auto">
          <table className="border-collapse text-sm">
            <thead>
              <tr>
                {block.head.map((cell, i) => (
                  <th key={i} className={`border-b border-black/10 px-2 py-1 ${alignClass[block.align[i] ?? "left"]}`}>
                    {drawInline(parseInline(cell), actions)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {block.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, i) => (
                    <td key={i} className={`border-b border-black/5 px-2 py-1 ${alignClass[block.align[i] ?? "left"]}`}>
                      {drawInline(parseInline(cell), actions)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    case "list": {
      const items = block.items.map((item, i) => <li key={i}>{item.map((b, k) => drawBlock(b, actions, k))}</li>);
      return block.ordered ? (
        <ol key={key} start={block.start} className="my-1 list-decimal pl-6">
          {items}
        </ol>
      ) : (
        <ul key={key} className="my-1 list-disc pl-6">
          {items}
        </ul>
      );
    }
    case "paragraph":
      return (
        <p key={key} className="my-1">
          {drawInline(parseInline(block.text), actions)}
        </p>
      );
  }
}

// Splits the text at blank lines outside fences: each piece is one or more whole blocks, so a
// piece that did not change draws the same as before.
export function blockSources(text: string): string[] {
  const lines = text.replace(/\r\n?/g, "\n").split("\n");
  const pieces: string[] = [];
  let current: string[] = [];
  let fence: string | null = null;
  for (const line of lines) {
    if (fence) {
      current.push(line);
      const close = line.trim();
      if (close.length >= fence.length && close === fence[0].repeat(close.length)) fence = null;
      continue;
    }
    const open = fenceOpen.exec(line);
    if (open) fence = open[1];
    if (blank(line) && !fence) {
      // A list or a quotation may go on after a blank line; keep them in one piece.
      if (current.length) {
        pieces.push(current.join("\n"));
        current = [];
      }
      continue;
    }
    current.push(line);
  }
  if (current.length) pieces.push(current.join("\n"));
  return mergeContinued(pieces);
}

// A piece that starts a list item or a quotation line after a piece of the same kind joins it.
function mergeContinued(pieces: string[]): string[] {
  const out: string[] = [];
  for (const piece of pieces) {
    const prev = out[out.length - 1];
    const first = piece.split("\n", 1)[0];
    if (prev !== undefined && (listItem.test(first) || /^\s+\S/.test(first)) && listItem.test(prev.split("\n", 1)[0])) {
      out[out.length - 1] = `${prev}\n\n${piece}`;
    } else out.push(piece);
  }
  return out;
}

export class MarkdownCache {
  private drawn = new Map<string, ReactNode>();
  private used = new Set<string>();

  constructor(private actions: MarkdownActions) {}

  draw(text: string): ReactNode {
    const pieces = blockSources(text);
    this.used = new Set();
    const nodes = pieces.map((piece, i) => {
      const key = `${i}\u0000${piece}`;
      this.used.add(key);
      let node = this.drawn.get(key);
      if (node === undefined) {
        node = <Fragment key={i}>{parseBlocks(piece).map((b, k) => drawBlock(b, this.actions, k))}</Fragment>;
        this.drawn.set(key, node);
      }
      return node;
    });
    for (const key of this.drawn.keys()) if (!this.used.has(key)) this.drawn.delete(key);
    return nodes;
  }
}

export function Markdown({ text, actions }: { text: string; actions: MarkdownActions }) {
  return (
    <div className="select-text leading-relaxed">
      {parseBlocks(text).map((b, i) => drawBlock(b, actions, i))}
    </div>
  );
}
