// A PDF opened by pdf.js for the preview's viewer. This module is loaded only when a PDF is
// shown, so the library stays out of the window's start. pdf.js is the legacy build: the
// modern one calls methods WebKitGTK gained only in 2.50 (Map's getOrInsertComputed,
// Math.sumPrecise, Uint8Array's base64) without a fallback, and the legacy one brings them.
// Its worker, standard fonts, character maps and image decoders are files of the page's own
// build (vite.config.ts writes the data files under /pdfjs/), so nothing is fetched from
// outside.
import { GlobalWorkerOptions, PDFWorker, TextLayer, getDocument, type PDFDocumentProxy, type PDFPageProxy } from "pdfjs-dist/legacy/build/pdf.mjs";
import workerUrl from "pdfjs-dist/legacy/build/pdf.worker.min.mjs?url";
import type { PdfDocument, PdfDrawing } from "./PdfViewer";
import "./pdfText.css";

GlobalWorkerOptions.workerSrc = workerUrl;
// One worker for every file shown: going from one PDF to the next starts no other.
let worker: PDFWorker | null = null;

const dataFolder = (name: string) => new URL(`/pdfjs/${name}/`, window.location.href).href;

export async function openPdf(bytes: Uint8Array): Promise<PdfDocument> {
  if (!worker || worker.destroyed) worker = new PDFWorker();
  const task = getDocument({
    data: bytes,
    worker,
    // The page's content policy refuses WebAssembly: JPEG 2000 and JBIG2 pictures are
    // decoded by pdf.js's script decoders.
    useWasm: false,
    wasmUrl: dataFolder("wasm"),
    cMapUrl: dataFolder("cmaps"),
    cMapPacked: true,
    standardFontDataUrl: dataFolder("standard_fonts"),
    enableXfa: false,
  });
  let pdf: PDFDocumentProxy;
  try {
    pdf = await task.promise;
  } catch (failure) {
    // a damaged or locked file: the worker is let go before the failure is told
    await task.destroy().catch(() => {});
    throw failure;
  }
  return new PdfJsDocument(pdf);
}

class PdfJsDocument implements PdfDocument {
  readonly pageCount: number;
  constructor(private readonly pdf: PDFDocumentProxy) {
    this.pageCount = pdf.numPages;
  }

  async pageSize(number: number) {
    const { width, height } = (await this.pdf.getPage(number)).getViewport({ scale: 1 });
    return { width, height };
  }

  async pageStrings(number: number) {
    const page = await this.pdf.getPage(number);
    const content = await page.getTextContent();
    return content.items.map((item) => ("str" in item ? item.str : ""));
  }

  draw(number: number, canvas: HTMLCanvasElement, text: HTMLElement, width: number): PdfDrawing {
    let cancelled = false;
    let stop = () => {
      cancelled = true;
    };
    const done = (async () => {
      const page: PDFPageProxy = await this.pdf.getPage(number);
      if (cancelled) return;
      const viewport = page.getViewport({ scale: width / page.getViewport({ scale: 1 }).width });
      const ratio = window.devicePixelRatio || 1;
      canvas.width = Math.floor(viewport.width * ratio);
      canvas.height = Math.floor(viewport.height * ratio);
      const canvasContext = canvas.getContext("2d");
      if (!canvasContext) throw new Error("no canvas");
      const rendering = page.render({ canvasContext, canvas, viewport, transform: ratio === 1 ? undefined : [ratio, 0, 0, ratio, 0, 0] });
      // The text layer's sizes are drawn from these variables, as pdf.js's own viewer sets them.
      text.style.setProperty("--scale-factor", String(viewport.scale));
      text.style.setProperty("--total-scale-factor", String(viewport.scale));
      text.style.setProperty("--scale-round-x", "1px");
      text.style.setProperty("--scale-round-y", "1px");
      const layer = new TextLayer({ textContentSource: page.streamTextContent(), container: text, viewport });
      stop = () => {
        cancelled = true;
        rendering.cancel();
        layer.cancel();
      };
      await Promise.all([rendering.promise, layer.render()]);
    })();
    return { done, cancel: () => stop() };
  }

  destroy() {
    void this.pdf.loadingTask.destroy();
  }
}
