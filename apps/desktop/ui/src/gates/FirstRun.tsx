// The first-run screen: create a drive, choosing first what Pemrik reads, or set this
// computer up from another one's cloud copy.
import { useState } from "react";
import { BareStrip } from "../shared/frame/BareStrip";
import { shortHome } from "../shared/sizes";
import { LogoWordmark } from "../glyphs/Glyph";
import { ReadingChooser } from "../shared/reading/ReadingChooser";
import { Button } from "../ui/Button";
import { CloudSetup } from "../shared/cloud/CloudSetup";

export { shortHome };

export function FirstRunScreen({
  root,
  create,
  onCloudDone,
  error,
}: {
  root: string;
  create: (wholeComputer: boolean, photos: boolean) => Promise<void>;
  onCloudDone: () => void;
  error: (text: string) => void;
}) {
  const [wholeComputer, setWholeComputer] = useState(false);
  const [photos, setPhotos] = useState(true);
  const [busy, setBusy] = useState(false);
  const start = async () => {
    setBusy(true);
    try {
      await create(wholeComputer, photos);
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex h-full flex-col bg-void">
      <BareStrip />
      <div className="flex-1 overflow-y-auto">
        <div className="mx-auto flex min-h-full w-full max-w-[800px] flex-col items-center justify-center gap-5 px-8 py-10 text-center">
          <LogoWordmark size={34} />
          <h1 className="text-[30px] font-semibold tracking-[-0.02em] text-ink">One memory. Any AI.</h1>
          <p className="max-w-[480px] text-[16px] text-ink-2">
            Pemrik keeps your accounts, files and chat history in one private drive on this computer — and lets the AI apps you choose search only
            what you allow.
          </p>
          <ReadingChooser wholeComputer={wholeComputer} setWholeComputer={setWholeComputer} photos={photos} setPhotos={setPhotos} disabled={busy} />
          <Button variant="primary" size="lg" onClick={start} busy={busy}>
            Create my drive
          </Button>
          <CloudSetup welcome onDone={onCloudDone} error={error} />
          <p className="text-[13px] text-ink-3">
            It will live in <span className="selectable font-mono">{shortHome(root)}</span> with one vault to start, Persona: who you are, for Ask and
            your AI apps. You can add others, like Work, any time.
          </p>
        </div>
      </div>
    </div>
  );
}
