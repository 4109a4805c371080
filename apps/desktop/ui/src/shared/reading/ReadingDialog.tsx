// "What should Pemrik read?": switches between a Pemrik folder and reading the whole
// computer in place, from the sidebar's card and the Drive screen's card.
import { useEffect, useState } from "react";
import type { ScreenContext } from "../frame/context";
import { reading } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { ReadingChooser } from "./ReadingChooser";

export function ReadingDialog({ open, close, ctx }: { open: boolean; close: () => void; ctx: ScreenContext }) {
  const { version, refresh, toast, error, navigate } = ctx;
  const [current, setCurrent] = useState<boolean | null>(null);
  const [wholeComputer, setWholeComputer] = useState(true);
  const [photos, setPhotos] = useState(true);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!open) return;
    let live = true;
    setCurrent(null);
    reading.status().then(
      (reply) => live && setCurrent(reply.settings.whole_computer),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [open, version]);

  const shut = () => {
    if (!busy) close();
  };
  const confirm = async () => {
    if (wholeComputer === current) return close();
    setBusy(true);
    try {
      await reading.mode(wholeComputer, photos);
      refresh();
      close();
      if (wholeComputer) {
        toast("Syncing your computer — progress is in the sidebar");
        navigate({ name: "drive", path: "/computer" });
      } else {
        toast("Folders unlinked. Nothing on your computer was changed.");
      }
    } catch (reason) {
      error(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      open={open}
      title="What should Pemrik read?"
      width={720}
      close={shut}
      footer={
        <DialogFooter
          cancel={shut}
          confirm={confirm}
          label={wholeComputer ? "Use my whole computer" : "Keep a Pemrik folder"}
          busy={busy}
          disabled={current === null}
        />
      }
    >
      <div className="flex flex-col gap-3">
        <ReadingChooser wholeComputer={wholeComputer} setWholeComputer={setWholeComputer} photos={photos} setPhotos={setPhotos} disabled={busy} />
        <p className="text-[12px] text-ink-3">You can change this any time in Settings → What Pemrik reads.</p>
      </div>
    </Dialog>
  );
}
