// The "Attached photo" panel above the Ask composer: the photo that goes with the next
// question, and the search for the person in it among the drive's photos. It turns face
// search on with the user's consent, waits for its models, detects the faces, lets the user
// pick one, and stores the search in the open chat (or, when that cannot be done, shows it
// here without storing). Drawn by the Ask screen while a photo is attached.
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ai, faces, files, type DetectedFace, type FaceStatus, type StoredPersonSearch } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Spinner } from "../../ui/Spinner";
import type { AttachedPhoto } from "./attachPhoto";
import { PersonResults } from "./PersonResults";
import { facesProgress, progressText } from "../../shared/faces/progress";
import { keptMatches } from "./photoPanel";
import { personMatches, type PersonMatch } from "./steps";

export const photoNotice =
  "Sent with your message to find this person on this computer. The AI gets its name and any text in it, never the picture.";

export type { DetectedFace };

type Phase =
  | { kind: "attached" }
  | { kind: "consent" }
  | { kind: "preparing"; progress: string | null }
  | { kind: "detecting" }
  | { kind: "choosing"; faces: DetectedFace[] }
  | { kind: "searching" }
  | { kind: "results"; face: DetectedFace; matches: PersonMatch[] }
  | { kind: "error"; sentence: string };

// How often the models are looked for while they download, and for how long.
export const modelWait = { every: 1000, limit: 600_000 };

export interface PhotoPanelProps {
  photo: AttachedPhoto;
  remove: () => void;
  // the screen is starting or running an answer
  busy: boolean;
  vaults: string[];
  scope: string[];
  archive: boolean;
  chatId: string | null;
  parentId: string | null;
  // a stored search: open its chat
  opened: (chatId: string) => void;
  openPath: (path: string) => void;
  error: (text: string) => void;
}

class Stale {}
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

export function PhotoPanel(props: PhotoPanelProps) {
  const { photo, remove, busy, vaults, scope, archive } = props;
  const [phase, setPhase] = useState<Phase>({ kind: "attached" });
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  const run = useRef(0);
  const running = useRef(false);
  const latest = useRef(props);
  latest.current = props;
  const disabled = busy || scope.length === 0;

  // Leaving the panel makes a running search, and its wait for the models, stop.
  useEffect(() => () => void ++run.current, []);

  // A new photo, other vaults or the archive switch start the panel over.
  const scopeKey = scope.join("\n");
  useEffect(() => {
    ++run.current;
    running.current = false;
    setPhase({ kind: "attached" });
  }, [photo, scopeKey, archive]);

  const find = async (turnOn: boolean, chosen?: { faces: DetectedFace[]; index: number }) => {
    if (running.current || disabled) return;
    running.current = true;
    const mine = ++run.current;
    const live = () => {
      if (mine !== run.current) throw new Stale();
    };
    const { chatId, parentId } = latest.current;
    setPhase({ kind: "detecting" });
    try {
      if (turnOn) await faces.setOn(true);
      let status = await faces.status();
      live();
      if (!status.on) return setPhase({ kind: "consent" });
      if (!status.model_ready) {
        setPhase({ kind: "preparing", progress: null });
        if (!turnOn) await faces.setOn(true);
        status = await waitForModels(live, (progress) => setPhase({ kind: "preparing", progress }));
        if (!status.on) return setPhase({ kind: "consent" });
      }
      setPhase({ kind: "detecting" });
      const found = chosen?.faces ?? (await faces.detect(photo.image));
      live();
      if (found.length === 0) throw "No faces found. Try a clearer photo with the person's face visible.";
      const face = chosen && found[chosen.index] ? found[chosen.index] : found.length === 1 ? found[0] : null;
      if (!face) return setPhase({ kind: "choosing", faces: found });

      setPhase({ kind: "searching" });
      let stored: StoredPersonSearch | null = null;
      try {
        stored = await ai.chatFindPerson({
          ...(chatId ? { chatId } : {}),
          ...(parentId ? { parentId } : {}),
          image: photo.image,
          face: face.face,
          vaults: scope,
          includeArchive: archive,
        });
      } catch {
        // searched below without storing
      }
      live();
      if (stored?.chatId) {
        latest.current.opened(stored.chatId);
        latest.current.remove();
        return;
      }
      const result = await faces.find(photo.image, face.face);
      live();
      const matches = personMatches(JSON.stringify(result)) ?? [];
      const modes = matches.length ? await files.modesOf(matches.map((m) => m.path)) : {};
      live();
      setPhase({ kind: "results", face, matches: keptMatches(matches, modes ?? {}, scope, archive) });
    } catch (reason) {
      if (reason instanceof Stale) return;
      setPhase({ kind: "error", sentence: errorText(reason) });
    } finally {
      if (mine === run.current) running.current = false;
    }
  };

  const thumbnail = `data:${photo.mime};base64,${photo.image}`;
  return (
    <section aria-label="Attached photo" className="mb-2 flex flex-col gap-2 rounded-lg border border-line p-2 text-sm">
      <div className="flex items-center gap-3">
        <img src={thumbnail} alt="" className="size-12 rounded object-cover"
          onLoad={(e) => setSize({ width: e.currentTarget.naturalWidth, height: e.currentTarget.naturalHeight })} />
        <div className="min-w-0 flex-1">
          <p className="truncate font-medium">{photo.name}</p>
          <p className="text-ink-3">{photoNotice}</p>
        </div>
        <button type="button" aria-label="Remove attached photo" onClick={remove}>
          <X className="size-4" />
        </button>
      </div>
      {phase.kind === "attached" && (
        <div>
          <Button size="sm" disabled={disabled} onClick={() => void find(false)}>Find this person</Button>
        </div>
      )}
      {phase.kind === "consent" && (
        <div className="flex flex-col gap-2">
          <p>
            Turn on face search? Pemrik downloads the face models and stores face measurements and names in your drive, on this computer
            or encrypted in your cloud storage. Photos are searched on this computer. You can delete all face data in Settings → People.
          </p>
          <div className="flex gap-2">
            <Button size="sm" variant="primary" disabled={disabled} onClick={() => void find(true)}>Turn on and find</Button>
            <Button size="sm" onClick={remove}>Not now</Button>
          </div>
        </div>
      )}
      {(phase.kind === "preparing" || phase.kind === "detecting" || phase.kind === "searching") && (
        <p role="status" className="flex items-center gap-2 text-ink-3">
          <Spinner className="size-4" />
          {phase.kind === "preparing" ? phase.progress ?? "Downloading face models…" : phase.kind === "detecting" ? "Looking for faces…" : "Finding matching photos…"}
        </p>
      )}
      {phase.kind === "choosing" && (
        <div className="flex flex-col gap-1">
          <p className="font-medium">Which person?</p>
          <p className="text-ink-3">Choose one face to search for.</p>
          <div className="flex flex-wrap gap-2">
            {phase.faces.map((face, index) => (
              <button key={face.id} type="button" aria-label={`Find person ${index + 1}`} className="flex flex-col items-center gap-1"
                onClick={() => void find(false, { faces: phase.faces, index })}>
                <FaceCutOut src={thumbnail} bbox={face.bbox} size={size} />
                <span className="text-xs">Person {index + 1}</span>
              </button>
            ))}
          </div>
        </div>
      )}
      {phase.kind === "error" && (
        <div role="alert" className="flex flex-col items-start gap-1">
          <p>{phase.sentence}</p>
          <Button size="sm" disabled={disabled} onClick={() => void find(false)}>Try again</Button>
        </div>
      )}
      {phase.kind === "results" && (
        <div className="flex flex-col gap-2">
          {archive && (
            <p className="text-ink-3">Photo attachment searches currently check active photos only. To include archived photos, ask for a person by name.</p>
          )}
          <PersonResults matches={phase.matches} searchedFace={phase.face.id} vaults={vaults} scope={scope}
            openPath={props.openPath} error={props.error} />
          <div>
            <Button size="sm" disabled={disabled} onClick={() => void find(false)}>Search again</Button>
          </div>
        </div>
      )}
    </section>
  );
}

// Reads the face status every second until the models are ready or face search is off; a
// "faces-progress" error or the time limit ends the wait with its sentence.
async function waitForModels(live: () => void, show: (progress: string) => void): Promise<FaceStatus> {
  let failure: string | null = null;
  const unlisten = await faces.progress((payload) => {
    const progress = facesProgress(payload);
    if (!progress) return;
    if (progress.phase === "error") failure = progressText(progress);
    else show(progressText(progress));
  });
  try {
    const deadline = Date.now() + modelWait.limit;
    for (;;) {
      await sleep(modelWait.every);
      live();
      if (failure) throw failure;
      if (Date.now() >= deadline) throw "Face models are still downloading. Check Settings → People, then try again.";
      const status = await faces.status();
      live();
      if (!status.on || status.model_ready) return status;
    }
  } finally {
    unlisten();
  }
}

// One face of the photo, cut out by its bounding box and scaled to a small square.
function FaceCutOut({ src, bbox, size }: { src: string; bbox: DetectedFace["bbox"]; size: { width: number; height: number } | null }) {
  const side = 56;
  const [left, top, width, height] = bbox;
  const scale = side / Math.max(width, height, 1);
  const style = size
    ? {
        backgroundImage: `url("${src}")`,
        backgroundSize: `${size.width * scale}px ${size.height * scale}px`,
        backgroundPosition: `${-left * scale}px ${-top * scale}px`,
      }
    : undefined;
  return <span aria-hidden className="block rounded-md bg-fill-strong bg-no-repeat" style={{ width: side, height: side, ...style }} />;
}
