import { act, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, fakeBridge } from "../../testing/fakeBridge";
import { cannotShow, pagesHint, PdfViewer, type PdfDocument, type PdfOpener } from "./PdfViewer";

// The page tells each watched element whether it is near the view; `nearAll` says yes to all
// at once, else the test says it for the pages it picks.
let nearAll = true;
const watched = new Map<Element, (entries: IntersectionObserverEntry[]) => void>();
class StubObserver {
  constructor(private readonly report: (entries: IntersectionObserverEntry[]) => void) {}
  observe(target: Element) {
    watched.set(target, this.report);
    if (nearAll) queueMicrotask(() => this.report([{ target, isIntersecting: true } as unknown as IntersectionObserverEntry]));
  }
  unobserve(target: Element) {
    watched.delete(target);
  }
  disconnect() {}
  takeRecords() {
    return [];
  }
}
const page = (number: number) => document.querySelector(`[data-page="${number}"]`) as HTMLElement;
const setNear = (number: number, near: boolean) =>
  act(() => watched.get(page(number))?.([{ target: page(number), isIntersecting: near } as unknown as IntersectionObserverEntry]));

beforeEach(() => {
  nearAll = true;
  watched.clear();
  vi.stubGlobal("IntersectionObserver", StubObserver);
});
afterEach(() => vi.unstubAllGlobals());

// A document of pages with these text pieces, drawn as pdf.js would: a picture of the width
// asked, and one span per piece in the text layer.
function fakeDocument(pages: string[][], strings?: (number: number) => Promise<string[]>) {
  const doc = {
    pageCount: pages.length,
    pageSize: vi.fn(async () => ({ width: 612, height: 792 })),
    pageStrings: vi.fn(strings ?? (async (number: number) => pages[number - 1])),
    draw: vi.fn((number: number, canvas: HTMLCanvasElement, text: HTMLElement, width: number) => {
      canvas.width = width;
      canvas.height = Math.round((width * 792) / 612);
      for (const piece of pages[number - 1]) {
        const span = document.createElement("span");
        span.textContent = piece;
        text.append(span);
      }
      return { done: Promise.resolve(), cancel: vi.fn() };
    }),
    destroy: vi.fn(),
  };
  return doc satisfies PdfDocument;
}

const pdfBytes = [37, 80, 68, 70, 45];
const fallback = <p data-testid="fallback">Text of the file</p>;

function show(open: PdfOpener, terms: string[] = [], path = "/personal/docs/lease.pdf") {
  return render(<PdfViewer path={path} name="lease.pdf" terms={terms} fallback={fallback} open={open} />);
}

describe("the PDF viewer", () => {
  it("spins until the bytes arrive and the file opens, then shows every page with its text to select", async () => {
    const bytes = deferred<unknown>();
    const calls = fakeBridge({ preview_bytes: () => bytes.promise });
    const doc = fakeDocument([["Lease"], ["Rent", "is due"], ["Signed"]]);
    const opened = deferred<PdfDocument>();
    const open = vi.fn(() => opened.promise);
    show(open);
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
    await act(async () => bytes.resolve(pdfBytes));
    expect(open).toHaveBeenCalledWith(Uint8Array.from(pdfBytes));
    expect(screen.getByRole("img", { name: "Loading" })).toBeTruthy();
    await act(async () => opened.resolve(doc));

    const viewer = screen.getByRole("document", { name: "lease.pdf" });
    expect(viewer.dataset.state).toBe("shown");
    expect(viewer.className).toContain("h-[640px]");
    const pages = within(viewer).getAllByRole("group");
    expect(pages.map((p) => p.getAttribute("aria-label"))).toEqual(["Page 1 of 3", "Page 2 of 3", "Page 3 of 3"]);
    await waitFor(() => expect(pages.every((p) => p.dataset.drawn === "true")).toBe(true));
    expect(pages[1].querySelector(".pdf-text")?.textContent).toBe("Rentis due");
    expect(calls.map((c) => c.args)).toEqual([{ path: "/personal/docs/lease.pdf" }]);
    expect(screen.getByText(pagesHint)).toBeTruthy();
    expect(screen.queryByTestId("fallback")).toBeNull();
  });

  it("draws a page only near the view and lets its picture and text go when it leaves", async () => {
    nearAll = false;
    fakeBridge({ preview_bytes: () => pdfBytes });
    const doc = fakeDocument([["one"], ["two"], ["three"]]);
    show(async () => doc);
    await screen.findByRole("document");
    await waitFor(() => expect(page(3)).toBeTruthy());
    expect(doc.draw).not.toHaveBeenCalled();
    await setNear(2, true);
    await waitFor(() => expect(page(2).dataset.drawn).toBe("true"));
    expect(doc.draw.mock.calls.map((call) => call[0])).toEqual([2]);
    const canvas = page(2).querySelector("canvas")!;
    expect(canvas.width).toBeGreaterThan(0);
    await setNear(2, false);
    expect(doc.draw.mock.results[0].value.cancel).toHaveBeenCalled();
    expect([canvas.width, page(2).querySelector(".pdf-text")!.childNodes.length, page(2).dataset.drawn]).toEqual([0, 0, undefined]);
  });

  it("marks the terms in the drawn pages and opens on the first page that holds one", async () => {
    fakeBridge({ preview_bytes: () => pdfBytes });
    const strings = deferred<void>();
    const texts = [["Lease for the flat"], ["Nothing here"], ["The DEPOSIT is", "returned in a month"]];
    const doc = fakeDocument(texts, async (number) => {
      await strings.promise;
      return texts[number - 1];
    });
    show(async () => doc, ["deposit", "a", "month"]);
    const viewer = await screen.findByRole("document");
    await waitFor(() => expect(page(3).dataset.drawn).toBe("true"));
    Object.defineProperty(page(3), "offsetTop", { value: 1400 });
    await act(async () => strings.resolve());
    await waitFor(() => expect(viewer.scrollTop).toBe(1392));
    expect([...viewer.querySelectorAll("mark")].map((m) => [m.closest("[data-page]")?.getAttribute("data-page"), m.textContent])).toEqual([
      ["3", "DEPOSIT"],
      ["3", "month"],
    ]);
    // a term of one letter marks nothing, and the marked piece keeps its whole text
    expect(page(1).querySelector("mark")).toBeNull();
    expect(page(3).querySelector(".pdf-text")!.textContent).toBe("The DEPOSIT isreturned in a month");
    expect(doc.pageStrings.mock.calls.map((call) => call[0])).toEqual([1, 2, 3]);
  });

  it("a file pdf.js can't open shows the viewer's sentence and the text inside the box, and the hint below", async () => {
    fakeBridge({ preview_bytes: () => pdfBytes });
    show(async () => {
      throw new Error("Invalid PDF structure.");
    });
    const viewer = await screen.findByTestId("pdf-viewer");
    expect(viewer.dataset.state).toBe("failed");
    expect(within(viewer).getByRole("status").textContent).toBe(cannotShow);
    expect(within(viewer).getByTestId("fallback")).toBeTruthy();
    expect(screen.getByText(pagesHint).closest("[data-testid=pdf-viewer]")).toBeNull();
  });

  it("bytes that can't be had show their sentence and the text, with no viewer", async () => {
    fakeBridge({
      preview_bytes: () => {
        throw "This file is too large to preview. Open the original to see it.";
      },
    });
    const open = vi.fn();
    show(open);
    expect((await screen.findByRole("status")).textContent).toBe("This file is too large to preview. Open the original to see it.");
    expect(screen.getByTestId("fallback")).toBeTruthy();
    expect(screen.queryByTestId("pdf-viewer")).toBeNull();
    expect(open).not.toHaveBeenCalled();
  });

  it("lets a document go when the path changes, and drops one that opens for a path no longer shown", async () => {
    fakeBridge({ preview_bytes: () => pdfBytes });
    const first = fakeDocument([["first"]]);
    const late = deferred<PdfDocument>();
    const second = fakeDocument([["second"]]);
    const third = fakeDocument([["third"]]);
    const docs = [Promise.resolve(first), late.promise, Promise.resolve(third)];
    const open = vi.fn(() => docs.shift()!);
    const { rerender } = show(open, [], "/a.pdf");
    await screen.findByRole("document");
    const again = (path: string) => rerender(<PdfViewer path={path} name={path} terms={[]} fallback={fallback} open={open} />);
    again("/b.pdf");
    expect(first.destroy).toHaveBeenCalled();
    await waitFor(() => expect(open).toHaveBeenCalledTimes(2));
    again("/c.pdf");
    await waitFor(() => expect(screen.getByRole("document").getAttribute("aria-label")).toBe("/c.pdf"));
    await act(async () => late.resolve(second));
    expect(second.destroy).toHaveBeenCalled();
    expect(screen.getByRole("document").textContent).toContain("third");
  });
});
