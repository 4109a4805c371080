// The locked-drive screen (unlock with the keychain's key, or with a typed recovery key when
// this computer has none; Enter in the key's field unlocks as the button does) and the
// drive-error screen (the back end's sentence and a retry).
import { CircleAlert, Lock } from "lucide-react";
import { useState } from "react";
import { api } from "../bridge/commands";
import { errorText } from "../bridge/ipc";
import { Button } from "../ui/Button";
import { Field, TextInput } from "../ui/Field";
import { GateFrame } from "./GateFrame";

export function LockedScreen({
  reason,
  onUnlocked,
  error,
}: {
  reason: "you" | "no-key";
  onUnlocked: () => void;
  // Failures. (The notice of a drive opened whose key the keyring wouldn't keep comes later,
  // as an event the frame shows: the drive is open by then.)
  error: (text: string) => void;
}) {
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  // The keychain's key didn't open it (none kept, a refused keyring, a stale key): the drive
  // stays locked, and the recovery key is what the screen offers next.
  const [keyFailed, setKeyFailed] = useState(false);
  const needsKey = reason !== "you" || keyFailed;
  const ready = !busy && !(needsKey && key.trim() === "");
  const unlock = async () => {
    if (!ready) return;
    setBusy(true);
    try {
      await api.unlockDrive(needsKey ? key : null);
      onUnlocked();
    } catch (reason) {
      error(errorText(reason));
      if (!needsKey) setKeyFailed(true);
    } finally {
      setBusy(false);
    }
  };
  return (
    <GateFrame icon={<Lock aria-hidden className="size-6 text-ink" />} title="Your drive is locked">
      {needsKey ? (
        <>
          <p className="text-[15px] text-ink-2">
            {keyFailed ? "This computer's keyring didn't open it." : "This computer doesn't have its key yet."} Enter the recovery key you saved
            when you encrypted it.
          </p>
          <div className="w-full text-left">
            <Field label="Recovery key" htmlFor="recovery-key">
              <TextInput
                id="recovery-key"
                autoFocus
                autoComplete="off"
                placeholder="XXXX-XXXX-XXXX-…"
                value={key}
                onChange={(e) => setKey(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter") void unlock();
                }}
                disabled={busy}
              />
            </Field>
          </div>
        </>
      ) : (
        <p className="text-[15px] text-ink-2">Nothing in it can be read — not by Pemrik, not by any AI app — until you unlock it.</p>
      )}
      <Button variant="primary" size="lg" onClick={unlock} busy={busy} disabled={needsKey && key.trim() === ""}>
        Unlock
      </Button>
    </GateFrame>
  );
}

export function DriveErrorScreen({ error, retry }: { error: string; retry: () => void }) {
  return (
    <GateFrame icon={<CircleAlert aria-hidden className="size-6 text-ink" />} title="Your drive couldn't be opened">
      <p role="alert" className="selectable text-[15px] text-ink-2">
        {error}
      </p>
      <Button variant="primary" size="lg" onClick={retry}>
        Try again
      </Button>
    </GateFrame>
  );
}
