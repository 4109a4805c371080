// "Your working copy": where the drive folder is, and a button that shows it in the file manager.
import type { ScreenContext } from "../../shared/frame/context";
import { files } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";

export function WorkingCopySection({ ctx }: { ctx: ScreenContext }) {
  return (
    <section aria-labelledby="working-copy" className="flex flex-col gap-2 rounded-md bg-panel p-4 shadow-raise">
      <h2 id="working-copy" className="text-[15px] font-semibold text-ink">
        Your working copy
      </h2>
      <p className="selectable font-mono text-[12.5px] text-ink-2">{ctx.status.root}</p>
      <p className="text-[13px] text-ink-3">Your working copy stays on this computer, as ordinary files and folders you can open in the file manager.</p>
      <div>
        <Button size="sm" onClick={() => files.reveal("/").catch((reason) => ctx.error(errorText(reason)))}>
          Show in file manager
        </Button>
      </div>
    </section>
  );
}
