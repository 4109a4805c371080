// One entry of the Ask thread: a question bubble (with its attached photo's name, its
// versions and an editor in place) or an answer (its working line while it streams, its
// steps, its text through our Markdown renderer, change requests to allow, a failure box,
// its sources and its footer).
import { ChevronLeft, ChevronRight, Image as ImageIcon } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { formatBytes } from "../../shared/sizes";
import { files } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Spinner } from "../../ui/Spinner";
import { modelDisplayName, timeAndTokens } from "./answerFooter";
import { cardKind, cardPaths } from "./fileCards";
import type { PendingReply, StoredMessage } from "./answerStore";
import { MarkdownCache, pathName } from "./markdown";
import { PathIcon, QuickMatches, SourcesChip } from "./Matches";
import { PersonResults, usePicture } from "./PersonResults";
import type { QuickSearch } from "./quickSearch";
import { personMatches, stepLine, stepsSummary, workingText, type DrawnStep } from "./steps";
import { messageText } from "./thread";

const photoMarker = /\n*\[Attached photo: ([^\]\n]*)\](?:\n<photo-text>\n[\s\S]*\n<\/photo-text>)?\s*$/;

// The question's own text and the name of its photo, when it carried one.
export function splitPhotoMarker(text: string): { text: string; photo: string | null } {
  const found = photoMarker.exec(text);
  if (!found) return { text, photo: null };
  return { text: text.slice(0, found.index), photo: found[1] };
}

export interface EntryActions {
  busy: boolean;
  canRun: boolean;
  // the drive's vault ids and the ones searched, for the person results' album folder
  vaults: string[];
  scope: string[];
  // the `answer_details` switch: times and tokens are shown
  details: boolean;
  // opens a path in the preview, with search terms to highlight
  openPath: (path: string, terms?: string[]) => void;
  // the path shown in the preview
  previewPath: string | null;
  error: (text: string) => void;
  edit: (message: StoredMessage, text: string) => Promise<boolean>;
  regenerate: (message: StoredMessage) => void;
  show: (id: string) => void;
  decide: (replyId: string, requestId: string, allow: boolean) => void;
}

function Versions({ message, siblings, actions }: { message: StoredMessage; siblings: StoredMessage[]; actions: EntryActions }) {
  if (siblings.length < 2) return null;
  const at = siblings.findIndex((s) => s.id === message.id);
  return (
    <span className="inline-flex items-center gap-1 text-xs text-ink-3">
      <button type="button" aria-label="Previous version" disabled={at <= 0 || actions.busy} onClick={() => actions.show(siblings[at - 1].id)}>
        <ChevronLeft className="size-3.5" />
      </button>
      {at + 1}/{siblings.length}
      <button type="button" aria-label="Next version" disabled={at >= siblings.length - 1 || actions.busy}
        onClick={() => actions.show(siblings[at + 1].id)}>
        <ChevronRight className="size-3.5" />
      </button>
    </span>
  );
}

function CopyButton({ text, error }: { text: string; error: (text: string) => void }) {
  const [copied, setCopied] = useState(false);
  return (
    <button type="button" className="text-xs text-ink-3 hover:text-ink" onClick={() =>
      files.copyText(text).then(() => setCopied(true), (reason) => error(String(reason)))}>
      {copied ? "Copied" : "Copy"}
    </button>
  );
}

export function QuestionEntry({ message, siblings, actions }: { message: StoredMessage; siblings: StoredMessage[]; actions: EntryActions }) {
  const { text, photo } = splitPhotoMarker(messageText(message));
  const [editing, setEditing] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  if (editing !== null)
    return (
      <div className="flex flex-col items-end gap-2">
        <textarea aria-label="Edit message" value={editing} onChange={(e) => setEditing(e.target.value)} className="w-full rounded-lg border p-2"
          onKeyDown={(e) => e.key === "Escape" && !sending && setEditing(null)} />
        <div className="flex gap-2">
          <button type="button" onClick={() => setEditing(null)} disabled={sending}>Cancel</button>
          <button type="button" disabled={!editing.trim() || actions.busy || !actions.canRun || sending} onClick={async () => {
            setSending(true);
            const started = await actions.edit(message, editing.trim());
            setSending(false);
            if (started) setEditing(null);
          }}>Send</button>
        </div>
      </div>
    );
  return (
    <div className="group flex flex-col items-end gap-1" data-role="question">
      {photo !== null && (
        <span className="inline-flex items-center gap-1 rounded-full bg-fill-strong px-2 py-0.5 text-xs">
          <ImageIcon className="size-3.5" /> {photo}
        </span>
      )}
      <div className="max-w-[80%] whitespace-pre-wrap rounded-2xl bg-fill-strong px-3 py-2">{text}</div>
      <div className="flex items-center gap-2">
        <Versions message={message} siblings={siblings} actions={actions} />
        <CopyButton text={text} error={actions.error} />
        <button type="button" className="text-xs text-ink-3" disabled={actions.busy || !actions.canRun} onClick={() => setEditing(text)}>Edit</button>
      </div>
    </div>
  );
}

function drawnSteps(message: StoredMessage, pending?: PendingReply): DrawnStep[] {
  if (pending && pending.status === "working") return pending.steps.map((s) => ({ ...s }));
  return message.parts
    .filter((p) => p.type === "tool")
    .map((p) => {
      const given = argument(p.args, "path");
      const path = typeof given === "string" ? given : null;
      return { id: p.id ?? "", name: p.name ?? "", label: p.label ?? "", output: p.output, error: p.error, path };
    });
}

// One argument of a stored step: the arguments are kept as the JSON value they were.
function argument(args: unknown, key: string): unknown {
  return args !== null && typeof args === "object" ? (args as Record<string, unknown>)[key] : undefined;
}

// The face a stored person search looked for, kept in its step's arguments.
function searchedFace(args: unknown): string | null {
  const face = argument(args, "face_id");
  return typeof face === "string" ? face : null;
}

export function AnswerEntry({ message, siblings, pending, actions, question = "", quick }: {
  message: StoredMessage;
  siblings: StoredMessage[];
  pending?: PendingReply;
  actions: EntryActions;
  // the quick drive search made for its question
  quick?: QuickSearch;
  // the text of the question it answers
  question?: string;
}) {
  const working = pending?.status === "working";
  const text = pending && working ? pending.text : messageText(message);
  const steps = drawnSteps(message, pending);
  const [unfolded, setUnfolded] = useState(false);
  const found = quick?.result;
  // paths opened from this answer show the quick search's terms marked
  const openFound = (path: string) => actions.openPath(path, found?.terms);
  const cache = useMemo(() => new MarkdownCache({
    openLink: (url) => void files.openLink(url).catch((reason) => actions.error(String(reason))),
    openPath: (path) => actions.openPath(path, found?.terms),
    copy: (code) => void files.copyText(code),
  }), [actions, found]);
  const failed = pending?.status === "error" || message.failed;
  const failure = pending?.error ?? message.note ?? "The answer could not be completed.";
  const note = !failed && message.note ? (/^stopped\.?$/i.test(message.note.trim()) ? "Stopped. The partial answer has been kept." : message.note) : null;
  const modelName = message.model_name || (message.model ? modelDisplayName(message.model) : "");
  const people = working
    ? []
    : message.parts
        .filter((p) => p.type === "tool" && p.name === "find_person" && !p.error)
        .map((p) => ({ matches: personMatches(p.output), face: searchedFace(p.args) }));
  const inResults = new Set(people.flatMap(({ matches }) => (matches ?? []).map((m) => m.path)));
  const cards = working || failed ? [] : cardPaths(question, message.sources ?? [], inResults);
  return (
    <div className="flex flex-col gap-2" data-role="answer">
      {pending && working && (
        <div className="flex items-center gap-2 text-sm text-ink-3" role="status">
          <Spinner className="size-4" /> {workingText(pending.text, steps)}
        </div>
      )}
      {steps.length > 0 && (
        <div className="text-sm">
          <button type="button" className="text-ink-3" onClick={() => setUnfolded(!unfolded)}>How it found this · {stepsSummary(steps)}</button>
          {unfolded && (
            <div>
              <ol className="list-decimal pl-6">{steps.map((s) => <li key={s.id}>{stepLine(s)}</li>)}</ol>
              <p className="text-xs text-ink-3">
                {working ? "Only what it reads is sent to the model, not your whole drive." : `Sent only what it read to ${modelName || "the model"}, not your whole drive.`}
              </p>
            </div>
          )}
        </div>
      )}
      <div className="select-text leading-relaxed">{cache.draw(text)}</div>
      {working && found && <QuickMatches result={found} open={openFound} />}
      {people.map(({ matches, face }, i) =>
        matches ? (
          <PersonResults key={i} matches={matches} searchedFace={face} vaults={actions.vaults} scope={actions.scope} openPath={actions.openPath}
            error={actions.error} />
        ) : null,
      )}
      {pending?.approvals.map((request) => (
        <div key={request.id} className="rounded-lg border border-line p-2 text-sm" role="group" aria-label={request.label}>
          <p className="font-medium">{request.label}</p>
          {request.detail && <p className="whitespace-pre-wrap text-ink-3">{request.detail}</p>}
          {request.decision === "allowed" && <p>Allowed</p>}
          {request.decision === "refused" && <p>Not allowed</p>}
          {!request.decision && working && (
            <div className="mt-1 flex gap-2">
              <button type="button" onClick={() => actions.decide(pending!.replyId, request.id, true)}>Allow</button>
              <button type="button" onClick={() => actions.decide(pending!.replyId, request.id, false)}>Don&apos;t allow</button>
            </div>
          )}
          {!request.decision && !working && <p className="text-ink-3">No longer waiting for approval.</p>}
        </div>
      ))}
      {failed && !working && (
        <div role="alert" className="rounded-lg border border-deny/30 p-2 text-sm">
          <p>{failure}</p>
          <button type="button" disabled={actions.busy || !actions.canRun || !message.parent} onClick={() => actions.regenerate(message)}>Try again</button>
        </div>
      )}
      {cards.map((path) => <FileCard key={path} path={path} error={actions.error} />)}
      {!working && (
        <div className="flex flex-wrap items-center gap-2 text-xs text-ink-3">
          {note && <p className="w-full">{note}</p>}
          <SourcesChip sources={message.sources ?? []} matches={(found?.hits ?? []).map((h) => h.path)} openPath={actions.previewPath} open={openFound} />
          <CopyButton text={text} error={actions.error} />
          {!failed && (
            <button type="button" disabled={actions.busy || !actions.canRun || !message.parent} onClick={() => actions.regenerate(message)}>Regenerate</button>
          )}
          <Versions message={message} siblings={siblings} actions={actions} />
          {modelName && <span>{modelName}</span>}
          {message.provider === "chatgpt" && <span>Using your ChatGPT plan</span>}
          {message.provider === "claudecode" && <span>Using your Claude plan</span>}
          {actions.details && (message.took_ms !== undefined || message.tokens) && (
            <span title="Time from sending to the finished answer, and tokens sent to and written by the AI">{timeAndTokens(message.took_ms, message.tokens)}</span>
          )}
          {message.failed && <span>failed</span>}
        </div>
      )}
    </div>
  );
}

// A card's picture: the photo itself for a picture, else the icon of the file's kind.
function CardPicture({ path }: { path: string }) {
  if (cardKind(path) !== "Photo") return <span className="grid size-10 shrink-0 place-items-center rounded-md bg-fill-strong"><PathIcon path={path} /></span>;
  return <CardPhoto path={path} />;
}

function CardPhoto({ path }: { path: string }) {
  const picture = usePicture(path);
  if (!picture) return <span className="grid size-10 shrink-0 place-items-center rounded-md bg-fill-strong"><ImageIcon className="size-5 text-ink-3" aria-hidden /></span>;
  return <img src={picture} alt={pathName(path)} className="size-10 shrink-0 rounded-md object-cover" />;
}

// One requested file of an answer: its name, kind and size, and buttons to open it or show
// it in the file manager (not for a live item, which has no file here).
function FileCard({ path, error }: { path: string; error: (text: string) => void }) {
  const [details, setDetails] = useState<{ size?: number; text?: string } | null | "gone">(null);
  useEffect(() => {
    let alive = true;
    files.details(path).then(
      (reply) => alive && setDetails(reply),
      () => alive && setDetails("gone"),
    );
    return () => {
      alive = false;
    };
  }, [path]);
  const fail = (reason: unknown) => error(errorText(reason) || "Something went wrong.");
  return (
    <section aria-label="Original file" className="flex items-center gap-3 rounded-lg border border-line p-2 text-sm">
      <CardPicture path={path} />
      <div className="min-w-0 flex-1">
        <p className="truncate font-medium">{pathName(path)}</p>
        <p className="text-xs text-ink-3">
          {details === null
            ? "Loading file details…"
            : details === "gone"
              ? "This file is no longer available."
              : `${cardKind(path) ?? "File"}${details.size !== undefined ? ` · ${formatBytes(details.size)}` : ""}`}
        </p>
      </div>
      <button type="button" onClick={() => void files.openOriginal(path).catch(fail)}>Open</button>
      {details !== "gone" && details?.text !== "live" && (
        <button type="button" onClick={() => void files.reveal(path).catch(fail)}>Show in file manager</button>
      )}
    </section>
  );
}
