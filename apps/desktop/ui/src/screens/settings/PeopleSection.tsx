// The Settings section "People": the face-search switch, the face catch-up's progress, the
// named people with rename and forget, and deleting all face data. Switching face search off
// only stops indexing; the stored faces and names stay until the user deletes them here.
import { Users } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { faces, type FaceStatus, type FacesProgress, type Person } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { Field, TextInput } from "../../ui/Field";
import { Spinner } from "../../ui/Spinner";
import { Switch } from "../../ui/Switch";
import { facesProgress, progressText } from "../../shared/faces/progress";
import { reloadAfter, statusLine } from "./people";

type Asking = { kind: "rename"; name: string; text: string } | { kind: "forget"; name: string } | { kind: "delete" } | null;

const switchTitle = "Find people in photos";

export function PeopleSection({ ctx }: { ctx: ScreenContext }) {
  const { version } = ctx;
  const [status, setStatus] = useState<FaceStatus | null>(null);
  const [people, setPeople] = useState<Person[]>([]);
  const [progress, setProgress] = useState<FacesProgress | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [reloads, setReloads] = useState(0);
  const [asking, setAsking] = useState<Asking>(null);
  // Set at once, where `busy` waits for the next drawing: a second press in between is ignored.
  const running = useRef(false);
  const shown = useRef(true);

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  const readStatus = useCallback(() => {
    faces.status().then(
      (reply) => shown.current && setStatus(reply),
      (reason) => shown.current && setFailure(errorText(reason)),
    );
  }, []);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  useEffect(() => {
    let alive = true;
    Promise.all([faces.status(), faces.list()]).then(
      ([reply, named]) => {
        if (!alive) return;
        setStatus(reply);
        setPeople(named ?? []);
        setFailure(null);
      },
      (reason) => alive && setFailure(errorText(reason)),
    );
    return () => {
      alive = false;
    };
  }, [version, reloads]);

  useEffect(() => {
    const stop = faces.progress((payload) => {
      const next = facesProgress(payload);
      if (!next) return;
      setProgress(next);
      if (next.phase === "error") setFailure(progressText(next));
      const again = reloadAfter(next);
      if (again === "all") reload();
      else if (again === "status") readStatus();
    });
    return () => {
      void stop.then((unlisten) => unlisten());
    };
  }, [reload, readStatus]);

  const act = async (work: () => Promise<unknown>) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setFailure(null);
    try {
      await work();
      setAsking(null);
      setProgress(null);
      reload();
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const close = () => !busy && setAsking(null);
  const renamed = asking?.kind === "rename" ? asking.text.trim() : "";
  const total = progress?.total ?? 0;

  return (
    <section aria-labelledby="settings-people" className="flex flex-col gap-3 rounded-md border border-line bg-panel p-4">
      <div>
        <h2 id="settings-people" className="flex items-center gap-2 text-[15px] font-semibold text-ink">
          <Users className="size-4" aria-hidden /> People
        </h2>
        <p className="mt-1 text-[13.5px] text-ink-2">
          Find people in your photos, on this computer. Pemrik stores face measurements and the names you choose in your drive, on this computer or
          encrypted in your cloud storage. You can delete them at any time. Your photos stay unchanged.
        </p>
      </div>
      <div className="flex items-start justify-between gap-4 rounded-md border border-line p-3">
        <div className="min-w-0">
          <div className="text-[14px] font-medium text-ink">{switchTitle}</div>
          <p className="text-[12.5px] text-ink-3">Turning this off stops indexing; stored face data stays until you delete it.</p>
        </div>
        <Switch on={status?.on ?? false} label={switchTitle} disabled={!status || busy} onChange={(on) => void act(() => faces.setOn(on))} />
      </div>
      {!status && failure === null ? <Spinner /> : null}
      {status ? <p className="text-[13.5px] text-ink-2">{statusLine(status)}</p> : null}
      {progress && progress.phase !== "error" ? (
        <div role="status" className="flex flex-col gap-1 text-[13px] text-ink-2">
          <span>{progressText(progress)}</span>
          {total > 0 ? <progress aria-label="Indexing photos" max={total} value={progress.completed ?? 0} className="w-full" /> : null}
        </div>
      ) : null}
      {failure !== null ? (
        <div role="alert" className="flex items-center justify-between gap-3 text-[13.5px] text-deny">
          <span className="selectable min-w-0">{failure}</span>
          <Button size="sm" onClick={reload}>
            Try again
          </Button>
        </div>
      ) : null}
      {status ? (
        <div className="flex flex-col gap-2">
          <h3 className="text-[14px] font-medium text-ink">Named people</h3>
          {people.length === 0 ? (
            <p className="text-[13.5px] text-ink-2">No names yet. Attach a photo in Ask, find the person, then give them a name.</p>
          ) : (
            <ul aria-label="Named people" className="divide-y divide-line rounded-md border border-line">
              {people.map((person) => (
                <li key={person.name} className="flex items-center justify-between gap-3 p-3">
                  <span className="min-w-0 truncate text-[14px] text-ink">{person.name}</span>
                  <div className="flex shrink-0 gap-2">
                    <Button size="sm" disabled={busy} onClick={() => setAsking({ kind: "rename", name: person.name, text: person.name })}>
                      Rename
                    </Button>
                    <Button size="sm" disabled={busy} onClick={() => setAsking({ kind: "forget", name: person.name })}>
                      Forget
                    </Button>
                  </div>
                </li>
              ))}
            </ul>
          )}
          <div>
            <Button size="sm" variant="danger" disabled={busy} onClick={() => setAsking({ kind: "delete" })}>
              Delete all face data
            </Button>
          </div>
        </div>
      ) : null}

      {asking?.kind === "rename" ? (
        <Dialog
          open
          title="Rename person"
          close={close}
          footer={<DialogFooter cancel={close} form="rename-person" label="Save name" busy={busy} disabled={renamed === ""} />}
        >
          <form
            id="rename-person"
            className="flex flex-col gap-3"
            onSubmit={(event) => {
              event.preventDefault();
              if (renamed !== "") void act(() => faces.rename(asking.name, renamed));
            }}
          >
            <Field label="Name" htmlFor="rename-person-name">
              <TextInput
                id="rename-person-name"
                autoFocus
                maxLength={80}
                value={asking.text}
                disabled={busy}
                onChange={(event) => setAsking({ ...asking, text: event.target.value })}
              />
            </Field>
            <DialogFailure text={failure} />
          </form>
        </Dialog>
      ) : null}
      {asking?.kind === "forget" ? (
        <Confirm
          title={`Forget ${asking.name}?`}
          text="This removes the saved name and its reference faces from the people list. Your photos are kept."
          label="Forget"
          busy={busy}
          failure={failure}
          close={close}
          confirm={() => void act(() => faces.forget(asking.name))}
        />
      ) : null}
      {asking?.kind === "delete" ? (
        <Confirm
          title="Delete all face data?"
          text="This turns off face search and deletes all stored face measurements and names. Your original photos are kept."
          label="Delete all face data"
          busy={busy}
          failure={failure}
          close={close}
          confirm={() => void act(() => faces.deleteAll())}
        />
      ) : null}
    </section>
  );
}

function DialogFailure({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <p role="alert" className="selectable mt-3 text-[13.5px] text-deny">
      {text}
    </p>
  );
}

// A dialog that asks before a change that can't be undone.
function Confirm({
  title,
  text,
  label,
  busy,
  failure,
  close,
  confirm,
}: {
  title: string;
  text: string;
  label: string;
  busy: boolean;
  failure: string | null;
  close: () => void;
  confirm: () => void;
}) {
  return (
    <Dialog open title={title} close={close} footer={<DialogFooter cancel={close} confirm={confirm} label={label} variant="danger" busy={busy} />}>
      <p className="text-[14px] text-ink-2">{text}</p>
      <DialogFailure text={failure} />
    </Dialog>
  );
}
