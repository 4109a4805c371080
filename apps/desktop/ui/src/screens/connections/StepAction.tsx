// What the wizard's own sign-in steps share: one action at a time, busy while it runs (told
// to the wizard too), its failure kept as the step's alert line.
import { useState } from "react";
import { errorText } from "../../bridge/ipc";

export function useStepAction(told?: (on: boolean) => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    told?.(true);
    setError(null);
    try {
      await work();
    } catch (reason) {
      setError(errorText(reason));
    }
    setBusy(false);
    told?.(false);
  };
  return { busy, error, setError, run };
}

export function ErrorLine({ text }: { text: string | null }) {
  if (!text) return null;
  return (
    <p role="alert" className="text-[13px] text-deny">
      {text}
    </p>
  );
}
