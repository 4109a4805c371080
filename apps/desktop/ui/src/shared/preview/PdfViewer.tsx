// The preview's PDF viewer: every page of the file, drawn by pdf.js in a box 640 high that
// scrolls, with the page's text laid over it to be selected and the searched terms marked in
// it. A page is drawn when it comes near the box's view and let go when it leaves, so a long
// file holds only the pages around the one read. pdf.js is loaded with the first PDF shown
// (pdfDocument.ts), never at the window's start. The bytes come from `preview_bytes`, as a
// picture's do.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { files } from "../../bridge/commands";
import { replyBytes } from "../../bridge/commands/bytes";
import { errorText } from "../../bridge/ipc";
import { Spinner } from "../../ui/Spinner";
import { highlightPieces } from "./readers";

// One page being drawn: `done` settles once its picture and its text are in place.
export interface PdfDrawing {
  done: Promise<void>;
  cancel(): void;
}

// An opened PDF, as the viewer uses it.
export interface PdfDocument {
  pageCount: number;
  // in the PDF's own units (points)
  pageSize(number: number): Promise<{ width: number; height: number }>;
  // the page's text pieces, as its text layer holds them
  pageStrings(number: number): Promise<string[]>;
  // Draws the page `width` CSS pixels wide into the canvas, and its text into `text`.
  draw(number: number, canvas: HTMLCanvasElement, text: HTMLElement, width: number): PdfDrawing;
  destroy(): void;
}

export type PdfOpener = (bytes: Uint8Array) => Promise<PdfDocument>;

const openWithPdfJs: PdfOpener = async (bytes) => (await import("./pdfDocument")).openPdf(bytes);

export const cannotShow = "PDF pages aren't available in this viewer. Use Open to see the original.";
export const pagesHint = "If pages don't appear, use Open to see the original.";
// the space around the pages inside the box (p-2), on each side
const padding = 8;

type Shown = { failed: string } | { cannot: true } | { doc: PdfDocument; ratio: number };

export function PdfViewer({ path, name, terms, fallback, open = openWithPdfJs }: {
  path: string;
  // the file's display name, the viewer's label
  name: string;
  terms: string[];
  // the text view, shown with a failure
  fallback: ReactNode;
  open?: PdfOpener;
}) {
  const [state, setState] = useState<{ path: string; value: Shown } | null>(null);
  useEffect(() => {
    let live = true;
    let doc: PdfDocument | null = null;
    const show = (value: Shown) => live && setState({ path, value });
    files.previewBytes(path).then(
      async (reply) => {
        const bytes = replyBytes(reply);
        if (!live) return;
        if (!bytes || bytes.length === 0) return show({ cannot: true });
        try {
          doc = await open(bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes));
          if (!live) return doc.destroy();
          if (doc.pageCount === 0) return show({ cannot: true });
          const first = await doc.pageSize(1);
          show({ doc, ratio: first.width > 0 ? first.height / first.width : 1.294 });
        } catch {
          show({ cannot: true });
        }
      },
      (reason) => show({ failed: errorText(reason) }),
    );
    return () => {
      live = false;
      doc?.destroy();
    };
  }, [path, open]);

  if (!state || state.path !== path) return <Spinner />;
  const shown = state.value;
  if ("failed" in shown) {
    return (
      <div className="flex flex-col gap-2">
        <p role="status" className="text-[13px] text-ink-2">
          {shown.failed}
        </p>
        {fallback}
      </div>
    );
  }
  return (
    <div>
      {"doc" in shown ? (
        <Pages key={path} doc={shown.doc} ratio={shown.ratio} terms={terms} name={name} />
      ) : (
        <div data-testid="pdf-viewer" data-state="failed" aria-label={name} className="flex h-[640px] flex-col gap-2 overflow-y-auto rounded-md border border-line bg-fill p-3">
          <p role="status" className="text-[13px] text-ink-2">
            {cannotShow}
          </p>
          {fallback}
        </div>
      )}
      <p className="mt-1 text-[12.5px] text-ink-3">{pagesHint}</p>
    </div>
  );
}

// Tells each page whether it is near the box's view: within a screen or so above or below.
class NearView {
  private observer: IntersectionObserver | null = null;
  private readonly handlers = new Map<Element, (near: boolean) => void>();
  start(root: Element) {
    this.observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) this.handlers.get(entry.target)?.(entry.isIntersecting);
      },
      { root, rootMargin: "800px 0px" },
    );
    for (const element of this.handlers.keys()) this.observer.observe(element);
  }
  watch(element: Element, handler: (near: boolean) => void) {
    this.handlers.set(element, handler);
    this.observer?.observe(element);
    return () => {
      this.handlers.delete(element);
      this.observer?.unobserve(element);
    };
  }
  stop() {
    this.observer?.disconnect();
    this.observer = null;
  }
}

const marks = (text: string, terms: string[]) => highlightPieces(text, terms).some((piece) => piece.mark);

// Marks the terms in a drawn text layer, span by span: a term is marked where one of the
// page's text pieces holds it whole.
function markTerms(layer: HTMLElement, terms: string[]) {
  for (const span of layer.querySelectorAll("span:not(.markedContent)")) {
    const only = span.firstChild;
    if (span.childNodes.length !== 1 || !only || only.nodeType !== Node.TEXT_NODE) continue;
    const pieces = highlightPieces(only.textContent ?? "", terms);
    if (!pieces.some((piece) => piece.mark)) continue;
    span.replaceChildren(
      ...pieces.map((piece) => {
        if (!piece.mark) return document.createTextNode(piece.text);
        const mark = document.createElement("mark");
        mark.textContent = piece.text;
        return mark;
      }),
    );
  }
}

function Pages({ doc, ratio, terms, name }: { doc: PdfDocument; ratio: number; terms: string[]; name: string }) {
  const box = useRef<HTMLDivElement>(null);
  const near = useMemo(() => new NearView(), []);
  const [width, setWidth] = useState(0);
  const termKey = terms.join("\n");
  useLayoutEffect(() => {
    const element = box.current!;
    // the pane's width is fixed: the pages are fitted to it once
    setWidth(Math.max(200, element.clientWidth - 2 * padding));
    near.start(element);
    return () => near.stop();
  }, [near]);

  // With terms to mark, the box opens on the first page that holds one.
  useEffect(() => {
    if (width === 0 || !terms.some((term) => term.length >= 2)) return;
    let live = true;
    void (async () => {
      for (let number = 1; number <= doc.pageCount && live; ++number) {
        const strings = await doc.pageStrings(number).catch(() => []);
        if (!live || !strings.some((text) => marks(text, terms))) continue;
        const page = box.current?.querySelector<HTMLElement>(`[data-page="${number}"]`);
        if (page && box.current) box.current.scrollTop = page.offsetTop - padding;
        return;
      }
    })();
    return () => {
      live = false;
    };
    // terms are compared by their text
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [doc, width, termKey]);

  return (
    <div
      ref={box}
      data-testid="pdf-viewer"
      data-state="shown"
      role="document"
      aria-label={name}
      // focusable, so the keyboard scrolls it too
      tabIndex={0}
      // the scroll bar is always there, so the width the pages are fitted to is the width they get
      className="relative flex h-[640px] flex-col items-center gap-2 overflow-x-hidden overflow-y-scroll rounded-md border border-line bg-fill p-2"
    >
      {width > 0
        ? Array.from({ length: doc.pageCount }, (_, i) => (
            <Page key={i} doc={doc} number={i + 1} width={width} ratio={ratio} terms={terms} termKey={termKey} near={near} />
          ))
        : null}
    </div>
  );
}

function Page({ doc, number, width, ratio, terms, termKey, near }: {
  doc: PdfDocument;
  number: number;
  width: number;
  // height over width until the page's own is known
  ratio: number;
  terms: string[];
  termKey: string;
  near: NearView;
}) {
  const frame = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const text = useRef<HTMLDivElement>(null);
  const [close, setClose] = useState(false);
  const [drawn, setDrawn] = useState(false);
  const [own, setOwn] = useState<number | null>(null);
  useEffect(() => near.watch(frame.current!, setClose), [near]);
  useEffect(() => {
    if (!close) return;
    const picture = canvas.current!;
    const layer = text.current!;
    let live = true;
    const drawing = doc.draw(number, picture, layer, width);
    drawing.done.then(
      () => {
        if (!live) return;
        markTerms(layer, terms);
        if (picture.width > 0) setOwn(picture.height / picture.width);
        setDrawn(true);
      },
      () => {
        // a page that can't be drawn stays blank: the hint below the box says what to do
      },
    );
    return () => {
      live = false;
      drawing.cancel();
      // a page far from the view gives its picture back
      picture.width = 0;
      picture.height = 0;
      layer.replaceChildren();
      setDrawn(false);
    };
    // terms are compared by their text
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [close, doc, number, width, termKey]);
  return (
    <div
      ref={frame}
      data-page={number}
      data-drawn={drawn || undefined}
      role="group"
      aria-label={`Page ${number} of ${doc.pageCount}`}
      className="relative shrink-0 bg-white shadow-sm"
      style={{ width, height: Math.round(width * (own ?? ratio)) }}
    >
      <canvas ref={canvas} aria-hidden className="absolute inset-0 h-full w-full" />
      <div ref={text} className="pdf-text" />
    </div>
  );
}
