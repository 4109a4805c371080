// The pane that shows one drive file: what it is, where it sits, which AI apps may read it,
// its attachments, and its content by kind. The Drive screen shows it beside the listing and
// in the "File in Drive" sheet, the Ask screen beside the thread for a path in an answer.
// Drive bytes are only ever shown by <img>, <video> or pdf.js (PdfViewer.tsx), never run in
// the page.
import { Check, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { formatBytes } from "../sizes";
import { files, type TextWindow, type TransferProgress } from "../../bridge/commands";
import { replyBytes } from "../../bridge/commands/bytes";
import { errorText } from "../../bridge/ipc";
import { FileKindGlyph, ServiceGlyph } from "../../glyphs/Glyph";
import { Button } from "../../ui/Button";
import { Spinner } from "../../ui/Spinner";
import {
  blobType,
  displayName,
  extension,
  fileTypeLabel,
  iconKind,
  isKnownService,
  isMailMessage,
  longDate,
  names,
  parentOf,
  previewKind,
  serviceLabel,
} from "./names";
import { PdfViewer } from "./PdfViewer";
import { calendarEvents, codeTokens, highlightPieces, limitRows, sheetRowLimit, sheetTables, slides, withoutFrontMatter } from "./readers";

export interface PaneProps {
  path: string;
  terms?: string[];
  version: number;
  close?: () => void;
  open?: (path: string) => void;
  report: (sentence: string) => void;
  ask?: (path: string) => void;
}

// One answer tagged with the path it was asked for, so a late one for another path is dropped.
type Tagged<T> = { path: string; value: T } | null;

function useForPath<T>(path: string, version: number, load: (path: string) => Promise<T>): { value: T | undefined; failed: string | null; here: boolean } {
  const [answer, setAnswer] = useState<Tagged<{ ok: true; value: T } | { ok: false; sentence: string }>>(null);
  useEffect(() => {
    let live = true;
    load(path).then(
      (value) => live && setAnswer({ path, value: { ok: true, value } }),
      (reason) => live && setAnswer({ path, value: { ok: false, sentence: errorText(reason) } }),
    );
    return () => {
      live = false;
    };
    // `load` is a fixed command wrapper
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, version]);
  if (!answer || answer.path !== path) return { value: undefined, failed: null, here: false };
  return answer.value.ok ? { value: answer.value.value, failed: null, here: true } : { value: undefined, failed: answer.value.sentence, here: true };
}

const loadDetails = (path: string) => files.details(path);
const loadText = (path: string) => files.readText(path, 1, 600);
const loadAccess = (path: string) => files.fileAccess(path);

export function PreviewPane({ path, terms = [], version, close, open, report, ask }: PaneProps) {
  const details = useForPath(path, version, loadDetails);
  const text = useForPath(path, version, loadText);
  const access = useForPath(path, version, loadAccess);
  const [progress, setProgress] = useState<Tagged<TransferProgress>>(null);

  useEffect(() => {
    setProgress(null);
    let stop: (() => void) | null = null;
    let gone = false;
    files
      .originalProgress((p) => {
        if (p.path === path) setProgress({ path, value: p.progress });
      })
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, [path]);

  const item = details.value;
  const live = item?.text === "live";
  useEffect(() => {
    if (!item || item.kind !== "file" || live) return;
    files.prepareOriginal(path).catch((reason) => {
      setProgress(null);
      report(errorText(reason));
    });
    // asked once per answer of the details
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [item]);

  useEffect(() => {
    if (details.failed) report(details.failed);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [details.failed]);

  if (details.failed) {
    return (
      <div className="p-4">
        <p role="alert" className="text-[14px] text-deny">
          {details.failed}
        </p>
      </div>
    );
  }
  if (!details.here || !item) {
    return (
      <div className="grid place-items-center p-8">
        <Spinner />
      </div>
    );
  }

  const parts = names(path);
  const service = parts[1];
  const kind = iconKind(path);
  const headers = item.headers ?? {};
  const mail = kind === "email" && typeof headers.from === "string";
  const where = [item.vault, item.service ? serviceLabel(item.service) : undefined, item.account].filter(Boolean).join(" › ");
  const shownProgress = progress?.path === path && progress.value.files_done !== progress.value.files_total ? progress.value : null;
  const failed = (reason: unknown) => {
    setProgress(null);
    report(errorText(reason));
  };
  const openLabel = live ? `Open in ${item.service && isKnownService(item.service) ? serviceLabel(item.service) : "the service"}` : "Open";
  const attachments = Array.isArray(headers.attachments) ? (headers.attachments as unknown[]).filter((a): a is string => typeof a === "string") : [];
  const messageFolder = isMailMessage(path) ? path : parentOf(path);
  const pkind = previewKind(path);
  const textValue = text.value;

  return (
    <div className="flex flex-col gap-4 p-4" data-testid="preview-pane" data-path={path}>
      <div className="flex items-start gap-3">
        <FileKindGlyph kind={kind} size={32} />
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-[15px] font-semibold text-ink">{displayName(path)}</h2>
          {where ? (
            <p className="flex items-center gap-1 text-[12.5px] text-ink-3">
              {item.service && isKnownService(item.service) ? <ServiceGlyph service={item.service} size={14} variant="glyph" /> : null}
              {where}
            </p>
          ) : null}
        </div>
        {close ? (
          <button type="button" aria-label="Close" title="Close" onClick={close} className="grid size-7 place-items-center rounded-sm text-ink-3 hover:bg-fill-strong">
            <X aria-hidden className="size-4" />
          </button>
        ) : null}
      </div>

      {shownProgress ? (
        <div className="text-[13px] text-ink-2">
          Downloading original… {formatBytes(shownProgress.bytes_done)} of {formatBytes(shownProgress.bytes_total)}
          <progress aria-label="Downloading original" className="mt-1 block w-full" max={shownProgress.bytes_total || 1} value={shownProgress.bytes_done} />
        </div>
      ) : null}

      {mail ? (
        <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-[13px]">
          {(
            [
              ["From", headers.from],
              ["To", Array.isArray(headers.to) ? headers.to.join(", ") : headers.to],
              ["Date", typeof headers.date === "string" ? longDate(headers.date) || headers.date : undefined],
              ["Subject", headers.subject],
            ] as [string, unknown][]
          )
            .filter(([, value]) => typeof value === "string" && value !== "")
            .map(([label, value]) => (
              <Row key={label} label={label} value={value as string} />
            ))}
        </dl>
      ) : (
        <p className="text-[13px] text-ink-2">
          {[fileTypeLabel(item.file_type), item.size !== undefined ? formatBytes(item.size) : "", longDate(item.modified)].filter(Boolean).join(" · ")}
        </p>
      )}

      <div className="flex flex-wrap gap-2">
        <Button size="sm" onClick={() => files.openOriginal(path).then((notice) => typeof notice === "string" && notice && report(notice), failed)}>
          {openLabel}
        </Button>
        {live ? null : (
          <Button size="sm" onClick={() => files.reveal(mail ? messageFolder : path).catch(failed)}>
            Show in file manager
          </Button>
        )}
        {ask ? (
          <Button size="sm" variant="ghost" onClick={() => ask(path)}>
            Ask about this file
          </Button>
        ) : null}
      </div>

      <section aria-label="Who can see this">
        <h3 className="mb-1 text-[13px] font-semibold text-ink">Who can see this</h3>
        {!access.here ? (
          <Spinner />
        ) : access.failed ? (
          <p className="text-[13px] text-ink-2">Could not check access: {access.failed}</p>
        ) : (access.value ?? []).length === 0 ? (
          <p className="text-[13px] text-ink-2">No AI apps connected.</p>
        ) : (
          <ul className="flex flex-col gap-1 text-[13px]">
            {(access.value ?? []).map((app) => (
              <li key={app.id} className="flex items-start gap-2">
                {app.readable ? <Check aria-label="Can read" className="mt-0.5 size-4 text-allow" /> : <X aria-label="Cannot read" className="mt-0.5 size-4 text-deny" />}
                <span>
                  <span className="font-medium text-ink">{app.name}</span> <span className="text-ink-3">{app.reason}</span>
                </span>
              </li>
            ))}
          </ul>
        )}
      </section>

      {attachments.length > 0 ? (
        <section aria-label="Attachments">
          <h3 className="mb-1 text-[13px] font-semibold text-ink">Attachments</h3>
          <div className="flex flex-wrap gap-2">
            {attachments.map((name) => {
              const target = `${messageFolder}/${name}`;
              return (
                <Button key={name} size="sm" onClick={() => open?.(target)}>
                  <FileKindGlyph kind={iconKind(target)} size={16} />
                  {name}
                </Button>
              );
            })}
          </div>
        </section>
      ) : null}

      <Preview path={path} kind={pkind} text={text.here ? (textValue ?? null) : undefined} terms={terms} mail={kind === "email" || kind === "chat"} service={live ? service : undefined} />

      {pkind !== "text" && textValue?.truncated ? <p className="text-[13px] text-ink-3">Only part of this file is shown. Open the original to read the rest.</p> : null}
    </div>
  );
}

function Row({ label, value }: { label: string; value: string }) {
  return (
    <>
      <dt className="text-ink-3">{label}</dt>
      <dd className="min-w-0 break-words text-ink">{value}</dd>
    </>
  );
}

// `text`: undefined while it is asked, null when it could not be read.
function Preview({ path, kind, text, terms, mail, service }: { path: string; kind: string; text: TextWindow | null | undefined; terms: string[]; mail: boolean; service?: string }) {
  const fallback = <TextView text={text} terms={terms} mail={mail} service={service} />;
  if (kind === "pdf") return <PdfViewer path={path} name={displayName(path)} terms={terms} fallback={fallback} />;
  if (kind === "image" || kind === "video") return <BytesPreview path={path} kind={kind} fallback={fallback} />;
  if (!text || text.lines.length === 0) return fallback;
  const body = text.lines.join("\n");
  if (kind === "sheet") return <SheetView text={body} ext={extension(path)} />;
  if (kind === "slides") {
    const cards = slides(body);
    if (cards.length === 0) return fallback;
    return (
      <div className="flex flex-col gap-2">
        {cards.map((card, i) => (
          <article key={i} className="rounded-md border border-line p-3">
            <h4 className="mb-1 text-[13px] font-semibold text-ink">{card.name}</h4>
            <p className="whitespace-pre-wrap text-[13px] text-ink-2">{card.text}</p>
          </article>
        ))}
      </div>
    );
  }
  if (kind === "code") return <CodeView lines={text.lines} ext={extension(path)} />;
  if (kind === "calendar") {
    const events = calendarEvents(body);
    if (events.length === 0) return fallback;
    return (
      <div className="flex flex-col gap-2">
        {events.map((event, i) => (
          <article key={i} className="rounded-md border border-line p-3" aria-label={event.summary}>
            <h4 className="mb-1 text-[13px] font-semibold text-ink">{event.summary}</h4>
            <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-[13px]">
              {event.rows.map((row) => (
                <Row key={row.label} label={row.label} value={row.values.join("\n")} />
              ))}
            </dl>
          </article>
        ))}
      </div>
    );
  }
  return fallback;
}

function BytesPreview({ path, kind, fallback }: { path: string; kind: string; fallback: ReactNode }) {
  const [state, setState] = useState<Tagged<{ url: string } | { failed: string }>>(null);
  const [broken, setBroken] = useState(false);
  useEffect(() => {
    let live = true;
    let url: string | null = null;
    setBroken(false);
    files.previewBytes(path).then(
      (reply) => {
        const bytes = replyBytes(reply);
        if (!live) return;
        if (!bytes) return setState({ path, value: { failed: "This format cannot be previewed here. Open the original to see it." } });
        url = URL.createObjectURL(new Blob([Uint8Array.from(bytes)], { type: blobType(path) }));
        setState({ path, value: { url } });
      },
      (reason) => live && setState({ path, value: { failed: errorText(reason) } }),
    );
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [path]);
  if (!state || state.path !== path) return <Spinner />;
  if ("failed" in state.value) {
    return (
      <div className="flex flex-col gap-2">
        <p role="status" className="text-[13px] text-ink-2">
          {state.value.failed}
        </p>
        {fallback}
      </div>
    );
  }
  const cannot = <p className="text-[13px] text-ink-2">This format cannot be previewed here. Open the original to see it.</p>;
  if (broken) return cannot;
  if (kind === "image") return <img src={state.value.url} alt={displayName(path)} className="max-h-[600px] max-w-full object-contain" onError={() => setBroken(true)} />;
  return <video src={state.value.url} controls preload="metadata" className="max-w-full" onError={() => setBroken(true)} />;
}

function SheetView({ text, ext }: { text: string; ext: string }) {
  const { tables, cut } = limitRows(sheetTables(text, ext));
  let number = 0;
  return (
    <div className="flex flex-col gap-3">
      {tables.map((table, t) => (
        <div key={t} className="overflow-auto">
          <table aria-label={table.name} className="text-[12.5px]">
            <caption className="text-left text-[12.5px] font-semibold text-ink">{table.name}</caption>
            <tbody>
              {table.rows.map((row, r) => (
                <tr key={r}>
                  <th className="pr-2 text-right font-normal text-ink-3">{++number}</th>
                  {row.map((cell, c) => (
                    <td key={c} className="border border-line px-1.5 whitespace-pre">
                      {cell}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ))}
      {cut ? <p className="text-[13px] text-ink-3">Preview shows up to {sheetRowLimit} rows. Open the original for all cells and formatting.</p> : null}
    </div>
  );
}

const tokenColours: Record<string, string> = {
  string: "text-[#0a7d3e]",
  comment: "text-ink-3 italic",
  number: "text-[#b45309]",
  keyword: "text-[#7c3aed]",
  plain: "",
};

function CodeView({ lines, ext }: { lines: string[]; ext: string }) {
  return (
    <pre className="overflow-auto rounded-md bg-fill p-2 font-mono text-[12px] leading-5">
      {lines.map((line, i) => (
        <div key={i} className="flex">
          <span className="w-10 shrink-0 pr-2 text-right text-ink-3 select-none">{i + 1}</span>
          <code>
            {codeTokens(line, ext).map((token, k) => (
              <span key={k} data-token={token.kind} className={tokenColours[token.kind]}>
                {token.text}
              </span>
            ))}
          </code>
        </div>
      ))}
    </pre>
  );
}

function TextView({ text, terms, mail, service }: { text: TextWindow | null | undefined; terms: string[]; mail: boolean; service?: string }) {
  if (text === undefined) return <Spinner />;
  if (text === null) return <p className="text-[13px] text-ink-2">There's no text to show for this file. Open it to see the original.</p>;
  const lines = mail ? withoutFrontMatter(text.lines) : text.lines;
  const note =
    text.source === "extracted"
      ? "Text from the original file"
      : text.source === "live"
        ? `Read live from ${service && isKnownService(service) ? serviceLabel(service) : "the service"} — not kept in your drive`
        : null;
  return (
    <div className="flex flex-col gap-1">
      {note ? <p className="text-[12.5px] text-ink-3">{note}</p> : null}
      {lines.length === 0 ? (
        <p className="text-[13px] text-ink-2">No text.</p>
      ) : (
        <pre data-testid="preview-text" className="font-sans text-[13px] break-words whitespace-pre-wrap text-ink">
          {highlightPieces(lines.join("\n"), terms).map((piece, i) => (piece.mark ? <mark key={i}>{piece.text}</mark> : <span key={i}>{piece.text}</span>))}
        </pre>
      )}
      {text.truncated ? <p className="text-[13px] text-ink-3">Open the original to read the rest.</p> : null}
    </div>
  );
}
