// The Settings section on transcribing recordings: whether the recogniser is installed on
// this computer, and what to install when a recording is waiting for it.
import { Mic } from "lucide-react";
import { useEffect, useState } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { ai, type SpeechStatus } from "../../bridge/commands";

export const installText = "To transcribe recordings, install the pocketsphinx and pocketsphinx-en-us packages.";

export function SpeechSection({ ctx }: { ctx: ScreenContext }) {
  const [status, setStatus] = useState<SpeechStatus | null>(null);
  useEffect(() => {
    let alive = true;
    ai.speechStatus().then(
      (reply) => alive && setStatus(reply),
      () => alive && setStatus(null),
    );
    return () => {
      alive = false;
    };
  }, [ctx.version]);
  if (!status) return null;
  return (
    <section aria-labelledby="settings-speech" className="flex flex-col gap-2 rounded-md border border-line bg-panel p-4">
      <h2 id="settings-speech" className="flex items-center gap-2 text-[15px] font-semibold text-ink">
        <Mic className="size-4" aria-hidden /> Recordings
      </h2>
      {status.allowed ? (
        <p className="text-[13.5px] text-ink-2">Voice memos and videos are transcribed on this computer, so what is said in them can be searched.</p>
      ) : (
        <div role={status.waiting ? "status" : undefined} className="flex flex-col gap-1">
          {status.waiting ? <p className="text-[14px] font-medium text-ink">Recordings aren't transcribed</p> : null}
          <p className="text-[13.5px] text-ink-2">{installText}</p>
        </div>
      )}
    </section>
  );
}
