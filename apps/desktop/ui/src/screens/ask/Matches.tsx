// What the drive search shows beside an answer: the "Matches in your drive" panel of cards
// under an answer still being written, and the sources chip of a finished answer listing its
// sources and the further matches. Both open a path in the preview beside the thread.
import { Calendar, ChevronLeft, ChevronRight, File, FileSpreadsheet, FileText, Mail, MessageSquare, Presentation } from "lucide-react";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { displayName, iconKind } from "../../shared/preview/names";
import { usePicture } from "./PersonResults";
import { grouped } from "../../shared/sizes";
import { highlightPieces } from "../../shared/preview/readers";
import { cardFacts, quickCounts, rowFacts, shownLines, type QuickResult } from "./quickSearch";

const kindIcons: Record<string, typeof File> = {
  pdf: FileText,
  doc: FileText,
  note: FileText,
  text: FileText,
  sheet: FileSpreadsheet,
  slides: Presentation,
  email: Mail,
  event: Calendar,
  chat: MessageSquare,
};

function Picture({ path }: { path: string }) {
  const picture = usePicture(path);
  return picture ? <img src={picture} alt="" className="size-4 shrink-0 rounded-sm object-cover" /> : <File className="size-4 shrink-0 text-ink-3" aria-hidden />;
}

// A path's icon: a small picture for a photo, else the icon of its kind.
export function PathIcon({ path }: { path: string }) {
  const kind = iconKind(path);
  if (kind === "image") return <Picture path={path} />;
  const Icon = kindIcons[kind] ?? File;
  return <Icon className="size-4 shrink-0 text-ink-3" aria-hidden />;
}

function Marked({ text, terms }: { text: string; terms: string[] }) {
  return <>{highlightPieces(text, terms).map((piece, i) => (piece.mark ? <mark key={i}>{piece.text}</mark> : piece.text))}</>;
}

// The quick search's hits as a sideways row of cards; shows nothing without hits.
export function QuickMatches({ result, open }: { result: QuickResult; open: (path: string) => void }) {
  const row = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState({ start: true, end: true });
  const track = () => {
    const box = row.current;
    if (box) setEdges({ start: box.scrollLeft <= 0, end: box.scrollLeft + box.clientWidth >= box.scrollWidth - 1 });
  };
  // the edge buttons show only where there are cards out of sight
  useLayoutEffect(track, [result.hits.length]);
  if (result.hits.length === 0) return null;
  const scroll = (by: number) => {
    row.current?.scrollBy({ left: by * (row.current.clientWidth || 300), behavior: "smooth" });
  };
  return (
    <section aria-label="Matches in your drive" className="rounded-lg border border-line p-2 text-sm">
      <p className="mb-1 text-xs text-ink-3">
        <span className="font-medium text-ink">Matches in your drive</span> {quickCounts(result)}
      </p>
      <div className="relative">
        {!edges.start && (
          <button type="button" aria-label="Earlier matches" className="absolute left-0 top-1/2 z-10 -translate-y-1/2" onClick={() => scroll(-1)}>
            <ChevronLeft className="size-4" />
          </button>
        )}
        <div ref={row} className="flex gap-2 overflow-x-auto" onScroll={track}>
          {result.hits.map((hit, i) => (
            <article key={hit.path} aria-label={displayName(hit.path)} className="w-56 shrink-0 rounded-md border border-line p-2">
              <p className="flex items-center gap-1 font-medium">
                <span className="text-xs text-ink-3">{i + 1}</span> <PathIcon path={hit.path} />
                <span className="truncate">{displayName(hit.path)}</span>
              </p>
              <p className="truncate text-xs text-ink-3">{cardFacts(hit.path).join(" · ")}</p>
              {shownLines(hit.lines).map((line, n) => (
                <p key={n} className="truncate text-xs"><Marked text={line} terms={result.terms} /></p>
              ))}
              <button type="button" className="mt-1 text-xs underline" onClick={() => open(hit.path)}>Open →</button>
            </article>
          ))}
        </div>
        {!edges.end && (
          <button type="button" aria-label="More matches" className="absolute right-0 top-1/2 z-10 -translate-y-1/2" onClick={() => scroll(1)}>
            <ChevronRight className="size-4" />
          </button>
        )}
      </div>
      <p className="mt-1 text-xs text-ink-3">Searched on this computer.</p>
    </section>
  );
}

// The paths of the further matches that are not already sources, in search order.
export function furtherMatches(sources: string[], matches: string[]): string[] {
  const known = new Set(sources);
  return [...new Set(matches)].filter((path) => !known.has(path));
}

// "2 sources · 3 more matches"; either part alone when the other is empty.
export function chipText(sources: number, further: number): string {
  const parts = [];
  if (sources > 0) parts.push(`${sources} ${sources === 1 ? "source" : "sources"}`);
  if (further > 0) parts.push(`${grouped(further)} more ${further === 1 ? "match" : "matches"}`);
  return parts.join(" · ");
}

function Row({ path, number, opened, open }: { path: string; number?: number; opened: boolean; open: (path: string) => void }) {
  const facts = rowFacts(path).join(" · ");
  return (
    <li>
      <button type="button" aria-current={opened || undefined} onClick={() => open(path)}
        className={`flex w-full items-center gap-2 rounded px-1 py-0.5 text-left ${opened ? "bg-fill-strong" : ""}`}>
        {number !== undefined && <span className="w-4 text-right text-ink-3">{number}</span>}
        <PathIcon path={path} />
        <span className="truncate text-ink">{displayName(path)}</span>
        {facts && <span className="truncate text-ink-3">{facts}</span>}
      </button>
    </li>
  );
}

// A finished answer's sources and further drive matches behind one chip.
export function SourcesChip({ sources, matches, openPath, open }: {
  sources: string[];
  matches: string[];
  // the path shown in the preview
  openPath: string | null;
  open: (path: string) => void;
}): ReactNode {
  const [unfolded, setUnfolded] = useState(false);
  const listed = [...new Set(sources)];
  const further = furtherMatches(listed, matches);
  if (listed.length === 0 && further.length === 0) return null;
  return (
    <div className="w-full">
      <button type="button" aria-expanded={unfolded} onClick={() => setUnfolded(!unfolded)}
        className="inline-flex items-center gap-1 rounded-full border border-line px-2 py-0.5">
        {[...listed, ...further].slice(0, 4).map((path) => <PathIcon key={path} path={path} />)}
        <span>{chipText(listed.length, further.length)}</span>
      </button>
      {unfolded && (
        <div className="mt-1 rounded-lg border border-line p-1">
          <ul aria-label="Sources">
            {listed.map((path, i) => <Row key={path} path={path} number={i + 1} opened={path === openPath} open={open} />)}
          </ul>
          {further.length > 0 && (
            <>
              <p className="mt-1 px-1 font-medium">Also in your drive</p>
              <ul aria-label="Also in your drive">
                {further.map((path) => <Row key={path} path={path} opened={path === openPath} open={open} />)}
              </ul>
            </>
          )}
        </div>
      )}
    </div>
  );
}
