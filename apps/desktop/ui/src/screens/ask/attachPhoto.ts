// Attaching the one photo of the Ask composer: from the file dialog, from files pasted or
// dropped on the composer, and from a file dropped from the file manager on the window.
// A photo inside the drive is read as a drive file; any other through the picked-image
// reader. Only the latest attempt counts. Used by the Ask screen.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { ai, bytesToBase64, connections, files } from "../../bridge/commands";
import { replyBytes } from "../../bridge/commands/bytes";
import { errorText, onFileDrop } from "../../bridge/ipc";
import { photoLimit, photoRefusal, photoType } from "./photoBytes";
import { drivePathOf, lastComponent } from "./photoPanel";

export interface AttachedPhoto {
  name: string;
  // Base64 of the photo's bytes
  image: string;
  mime: string;
}

export const photoExtensions = ["jpg", "jpeg", "png", "webp"];
const oneAtATime = "Attach one photo at a time.";

function tested(name: string, bytes: ArrayLike<number>): AttachedPhoto {
  const refusal = photoRefusal(bytes);
  if (refusal) throw refusal;
  return { name, image: bytesToBase64(bytes), mime: photoType(bytes)! };
}

// A file of this computer: read from the drive when it lies inside it.
export async function photoFromPath(path: string, root: string): Promise<AttachedPhoto> {
  const inDrive = drivePathOf(path, root);
  if (inDrive) return tested(lastComponent(inDrive), replyBytes(await files.previewBytes(inDrive)) ?? []);
  const picked = await ai.readPickedImage(path);
  return { name: lastComponent(path), image: picked.image, mime: picked.mime };
}

export async function photoFromFiles(list: ArrayLike<File>): Promise<AttachedPhoto> {
  if (list.length !== 1) throw oneAtATime;
  const file = list[0];
  if (file.size > photoLimit) throw "Choose a photo smaller than 20 MB.";
  return tested(file.name || "photo", new Uint8Array(await file.arrayBuffer()));
}

export function usePhotoAttach({ root, error, composer, takesDrops }: {
  root: string;
  error: (text: string) => void;
  composer: RefObject<HTMLElement | null>;
  // no drops while an answer runs
  takesDrops: boolean;
}) {
  const [photo, setPhoto] = useState<AttachedPhoto | null>(null);
  const [attaching, setAttaching] = useState(false);
  const attempt = useRef(0);

  const attach = useCallback(async (read: () => Promise<AttachedPhoto | null>) => {
    const mine = ++attempt.current;
    setAttaching(true);
    try {
      const next = await read();
      if (mine === attempt.current && next) setPhoto(next);
    } catch (reason) {
      if (mine === attempt.current) error(errorText(reason));
    } finally {
      if (mine === attempt.current) setAttaching(false);
    }
  }, [error]);

  const pick = useCallback(() => attach(async () => {
    const path = await connections.pickExport("photo", photoExtensions);
    return path ? photoFromPath(path, root) : null;
  }), [attach, root]);

  const takeFiles = useCallback((list: ArrayLike<File>) => attach(() => photoFromFiles(list)), [attach]);

  // A later removal or send also makes a running attempt's reply stale.
  const clear = useCallback(() => {
    ++attempt.current;
    setAttaching(false);
    setPhoto(null);
  }, []);

  useEffect(() => {
    if (!takesDrops) return;
    let stop: (() => void) | null = null;
    let gone = false;
    onFileDrop((drop) => {
      if (drop.type !== "drop") return;
      const ratio = window.devicePixelRatio || 1;
      const box = composer.current?.getBoundingClientRect();
      const x = drop.position.x / ratio;
      const y = drop.position.y / ratio;
      if (!box || x < box.left || x > box.right || y < box.top || y > box.bottom) return;
      void attach(async () => {
        if (drop.paths.length !== 1) throw oneAtATime;
        return photoFromPath(drop.paths[0], root);
      });
    }).then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, [takesDrops, root, attach, composer]);

  return { photo, attaching, pick, takeFiles, clear };
}
