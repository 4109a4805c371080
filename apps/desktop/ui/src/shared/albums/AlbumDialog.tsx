// "Save to my drive": makes an album of drive files, or adds them to an album of the chosen
// folder. An album only lists its files where they are. Opened by the Drive screen's
// "Add to album…" and by the Ask screen's person search results.
import { useEffect, useRef, useState } from "react";
import { files } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";

// An album is a folder whose name ends in ".album".
export const isAlbum = (path: string) => /\.album$/i.test(path);

export interface AlbumDialogProps {
  paths: string[];
  name?: string;
  folder: string;
  close: () => void;
  // after a save: the album's path
  saved: (album: string) => void;
}

export function AlbumDialog({ paths, name: startName = "New album", folder: startFolder, close, saved }: AlbumDialogProps) {
  const [name, setName] = useState(startName);
  const [folder, setFolder] = useState(startFolder);
  const [albums, setAlbums] = useState<{ path: string; name: string }[]>([]);
  const [chosen, setChosen] = useState("");
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const nameField = useRef<HTMLInputElement>(null);

  useEffect(() => nameField.current?.select(), []);
  useEffect(() => {
    let live = true;
    setChosen("");
    setAlbums([]);
    files.list(folder).then(
      (entries) =>
        live &&
        setAlbums(
          entries.filter((e) => e.kind === "folder" && isAlbum(e.path)).map((e) => ({ path: e.path, name: e.name.replace(/\.album$/i, "") })),
        ),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [folder]);

  const blocked = saving || paths.length === 0 || (chosen === "" && name.trim() === "") || folder.trim() === "";
  const save = async () => {
    if (blocked) return;
    setSaving(true);
    setFailure(null);
    try {
      let album = chosen;
      if (chosen) await files.albumAdd(chosen, paths);
      else album = await files.createAlbum(folder, name, paths);
      saved(album);
      close();
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      open
      title="Save to my drive"
      close={() => !saving && close()}
      footer={<DialogFooter cancel={close} confirm={save} label="Save album" busy={saving} disabled={blocked} />}
    >
      <form
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
        onKeyDown={(event) => event.stopPropagation()}
      >
        <p className="text-[14px] text-ink-2">An album lists your files where they are. No copies are made.</p>
        <label className="flex flex-col gap-1 text-[13px] text-ink-2">
          Album name
          <input
            ref={nameField}
            value={name}
            disabled={chosen !== ""}
            onChange={(e) => setName(e.target.value)}
            className="h-9 rounded-sm border border-line-strong px-2 text-[14px] text-ink disabled:opacity-50"
          />
        </label>
        <label className="flex flex-col gap-1 text-[13px] text-ink-2">
          Folder in your drive
          <input value={folder} onChange={(e) => setFolder(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2 text-[14px] text-ink" />
        </label>
        {albums.length > 0 ? (
          <label className="flex flex-col gap-1 text-[13px] text-ink-2">
            Or add to an album
            <select value={chosen} onChange={(e) => setChosen(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2 text-[14px] text-ink">
              <option value="">Create a new album</option>
              {albums.map((album) => (
                <option key={album.path} value={album.path}>
                  {album.name}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        {failure ? (
          <p role="alert" className="text-[13px] text-deny">
            {failure}
          </p>
        ) : null}
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}
