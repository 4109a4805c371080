// The results of a person search on the Ask screen, from an attached photo or drawn again
// from a stored answer: the photos found, the borderline ones for the user to confirm,
// naming the person from the confirmed faces, saving the photos as an album and, for a
// drive in the cloud, downloading their originals.
import { ChevronDown, ChevronRight, ImageOff } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { faces, files } from "../../bridge/commands";
import { bytesToBase64, replyBytes } from "../../bridge/commands/bytes";
import { errorText } from "../../bridge/ipc";
import { AlbumDialog } from "../../shared/albums/AlbumDialog";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { Field, TextInput } from "../../ui/Field";
import {
  albumFolder,
  albumName,
  borderlinePhotos,
  downloadedText,
  fileName,
  namingFaces,
  namingLimit,
  pageSize,
  photoCount,
  shownPhotos,
  toCheckTitle,
  type Decision,
  type Decisions,
} from "./personResults";
import { photoType } from "./photoBytes";
import type { PersonMatch } from "./steps";

export interface PersonResultsProps {
  matches: PersonMatch[];
  // the id of the face searched for, when the search came from a photo
  searchedFace?: string | null;
  // the drive's vault ids and the ones searched: where the album goes
  vaults: string[];
  scope: string[];
  openPath: (path: string) => void;
  error: (text: string) => void;
}

export function PersonResults({ matches, searchedFace, vaults, scope, openPath, error }: PersonResultsProps) {
  const [decisions, setDecisions] = useState<Decisions>({});
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [cloud, setCloud] = useState(false);
  const [shownCount, setShownCount] = useState(pageSize);
  const [reviewCount, setReviewCount] = useState(pageSize);
  const [checking, setChecking] = useState(false);
  const [name, setName] = useState("");
  const [naming, setNaming] = useState(false);
  const [saving, setSaving] = useState(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    files.storageStatus().then(
      (reply) => live && setCloud(reply?.location === "cloud"),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  const shown = shownPhotos(matches, decisions);
  const borderline = borderlinePhotos(matches);
  const chosenFaces = namingFaces(matches, decisions, ticked, searchedFace);
  const tooMany = chosenFaces.length > namingLimit;
  const decide = (path: string, decision: Decision) => setDecisions((all) => ({ ...all, [path]: decision }));
  const tick = (path: string, on: boolean) =>
    setTicked((all) => {
      const next = new Set(all);
      if (on) next.add(path);
      else next.delete(path);
      return next;
    });

  const saveName = async () => {
    const trimmed = name.trim();
    if (!trimmed || busy || tooMany) return;
    setBusy(true);
    try {
      await faces.name(trimmed, chosenFaces);
      setNaming(false);
      setStatus(`Saved as ${trimmed}. Ask for “photos of ${trimmed}” next time.`);
    } catch (reason) {
      error(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  // One original at a time, so the status counts them as they arrive.
  const downloadOriginals = async () => {
    const paths = shown.map((m) => m.path);
    setBusy(true);
    let failed = 0;
    for (let done = 0; done < paths.length; ++done) {
      setStatus(`Downloading originals · ${done} of ${paths.length}`);
      try {
        await files.prepareOriginal(paths[done]);
      } catch {
        ++failed;
      }
    }
    setStatus(downloadedText(paths.length, failed));
    setBusy(false);
  };

  return (
    <section aria-label="People search results" className="flex flex-col gap-3 rounded-lg border border-line p-3 text-sm">
      <h3 className="font-medium">{photoCount(shown.length)}</h3>
      {shown.length === 0 ? (
        <p className="text-ink-3">No matching photos yet. Photos may still be indexing; try again when indexing finishes.</p>
      ) : (
        <div className="grid grid-cols-[repeat(auto-fill,minmax(120px,1fr))] gap-2">
          {shown.slice(0, shownCount).map((m) => (
            <Tile key={m.path} path={m.path} openPath={openPath} error={error}>
              {m.classification === "match" && (
                <label className="flex items-center gap-1 text-xs">
                  <input type="checkbox" checked={ticked.has(m.path)} onChange={(e) => tick(m.path, e.target.checked)} />
                  Use face for naming
                </label>
              )}
            </Tile>
          ))}
        </div>
      )}
      {shown.length > shownCount && (
        <Button size="sm" onClick={() => setShownCount(shownCount + pageSize)}>Show more photos</Button>
      )}

      {borderline.length > 0 && (
        <div className="rounded-md border border-line p-2">
          <button type="button" aria-expanded={checking} className="flex items-center gap-1 font-medium" onClick={() => setChecking(!checking)}>
            {checking ? <ChevronDown className="size-4" aria-hidden /> : <ChevronRight className="size-4" aria-hidden />}
            {toCheckTitle(borderline.length)}
          </button>
          {checking && (
            <div className="mt-2 flex flex-col gap-2">
              <p className="text-ink-3">
                These faces look somewhat alike but may be someone else. Answer Yes for the ones that are this person; only those are included.
              </p>
              <div className="grid grid-cols-[repeat(auto-fill,minmax(120px,1fr))] gap-2">
                {borderline.slice(0, reviewCount).map((m) => (
                  <Tile key={m.path} path={m.path} openPath={openPath} error={error}>
                    <div className="flex gap-1" role="group" aria-label={`Is ${fileName(m.path)} this person?`}>
                      <Button size="sm" variant={decisions[m.path] === "yes" ? "primary" : "default"} aria-pressed={decisions[m.path] === "yes"}
                        aria-label={`Confirm ${fileName(m.path)}`} onClick={() => decide(m.path, "yes")}>Yes</Button>
                      <Button size="sm" variant={decisions[m.path] === "no" ? "primary" : "default"} aria-pressed={decisions[m.path] === "no"}
                        aria-label={`Reject ${fileName(m.path)}`} onClick={() => decide(m.path, "no")}>No</Button>
                    </div>
                  </Tile>
                ))}
              </div>
              {borderline.length > reviewCount && (
                <Button size="sm" onClick={() => setReviewCount(reviewCount + pageSize)}>Review more photos</Button>
              )}
            </div>
          )}
        </div>
      )}

      <div className="flex flex-wrap items-center gap-2">
        <Button size="sm" disabled={busy || chosenFaces.length === 0}
          title={chosenFaces.length === 0 ? "Confirm a face in your drive to use for naming." : undefined}
          onClick={() => setNaming(true)}>Name this person…</Button>
        <Button size="sm" disabled={busy || shown.length === 0} onClick={() => setSaving(true)}>Save to my drive</Button>
        {cloud && (
          <Button size="sm" disabled={busy || shown.length === 0} onClick={() => void downloadOriginals()}>Download originals</Button>
        )}
      </div>
      {tooMany && <p role="alert">Choose up to 100 faces for naming.</p>}
      {status && <p role="status">{status}</p>}
      {cloud && <p className="text-xs text-ink-3">Download originals keeps a copy in your drive on this computer.</p>}

      <Dialog open={naming} title="Name this person" close={() => !busy && setNaming(false)}
        footer={<DialogFooter cancel={() => setNaming(false)} confirm={() => void saveName()} label="Save name" busy={busy}
          disabled={!name.trim() || tooMany} />}>
        <form onSubmit={(e) => { e.preventDefault(); void saveName(); }} onKeyDown={(e) => e.stopPropagation()}>
          <Field label="Name" htmlFor="person-name" hint="Confirmed faces in your drive will be used to find this person.">
            <TextInput id="person-name" value={name} maxLength={80} placeholder="Maria" autoFocus onChange={(e) => setName(e.target.value)} />
          </Field>
        </form>
      </Dialog>
      {saving && (
        <AlbumDialog paths={shown.map((m) => m.path)} name={albumName(name)} folder={albumFolder(vaults, scope)}
          close={() => setSaving(false)} saved={(album) => setStatus(`Saved the album ${fileName(album).replace(/\.album$/i, "")}.`)} />
      )}
    </section>
  );
}

// One photo: its preview as a button that opens it, then Open and Show in file manager.
function Tile({ path, openPath, error, children }: { path: string; openPath: (path: string) => void; error: (text: string) => void; children?: ReactNode }) {
  const picture = usePicture(path);
  const name = fileName(path);
  const act = (run: () => Promise<unknown>) => void run().catch((reason) => error(errorText(reason)));
  return (
    <div className="flex flex-col gap-1">
      <button type="button" aria-label={`Preview ${name}`} onClick={() => openPath(path)}
        className="grid aspect-square place-items-center overflow-hidden rounded-md bg-fill-strong">
        {picture ? <img src={picture} alt="" className="size-full object-cover" /> : picture === null ? <ImageOff className="size-6 text-ink-3" aria-hidden /> : null}
      </button>
      <p className="truncate text-xs">{picture === null ? "Preview unavailable" : name}</p>
      <div className="flex gap-2 text-xs">
        <button type="button" className="underline" onClick={() => act(() => files.openOriginal(path))}>Open</button>
        <button type="button" className="underline" onClick={() => act(() => files.reveal(path))}>Show in file manager</button>
      </div>
      {children}
    </div>
  );
}

// The tile's picture: the JPEG preview, else the file's own bytes when they are a photo;
// undefined while loading, null when neither works.
export function usePicture(path: string): string | null | undefined {
  const [picture, setPicture] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    setPicture(undefined);
    const own = async () => {
      const bytes = replyBytes(await files.previewBytes(path));
      const type = bytes ? photoType(bytes) : null;
      return bytes && type ? `data:${type};base64,${bytesToBase64(bytes)}` : null;
    };
    files
      .photoPreview(path)
      .catch(() => null)
      .then((preview) => preview ?? own())
      .then(
        (found) => live && setPicture(found),
        () => live && setPicture(null),
      );
    return () => {
      live = false;
    };
  }, [path]);
  return picture;
}
