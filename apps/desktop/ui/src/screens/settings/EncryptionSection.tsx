// "Encryption": whether the drive has its own key, encrypting it (with the recovery key shown
// once) and locking it now. Hidden when the encryption status can't be read.
import { useEffect, useState } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { files, type Encrypted, type EncryptionStatus } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";

export const needsGocryptfs = "Encrypting the drive needs gocryptfs and FUSE on this computer \u2014 install the gocryptfs package.";

export function EncryptionSection({ ctx }: { ctx: ScreenContext }) {
  const [status, setStatus] = useState<EncryptionStatus | null>(null);
  const [dialog, setDialog] = useState(false);
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Encrypted | null>(null);
  const { error, toast, refresh } = ctx;

  useEffect(() => {
    let alive = true;
    files.encryptionStatus().then(
      (reply) => alive && setStatus(reply),
      () => alive && setStatus(null),
    );
    return () => {
      alive = false;
    };
  }, [outcome]);

  if (!status) return null;
  const encrypt = async () => {
    setBusy(true);
    try {
      setOutcome(await files.encryptDrive());
      refresh();
    } catch (reason) {
      error(errorText(reason));
    } finally {
      setBusy(false);
    }
  };
  const lock = async () => {
    try {
      await files.lockDrive();
      refresh();
    } catch (reason) {
      error(errorText(reason));
    }
  };
  const done = () => {
    setDialog(false);
    setOutcome(null);
  };

  return (
    <section aria-labelledby="encryption" className="flex flex-col gap-2 rounded-md bg-panel p-4 shadow-raise">
      <h2 id="encryption" className="text-[15px] font-semibold text-ink">
        Encryption
      </h2>
      {status.state !== "plain" ? (
        <>
          <p className="text-[13px] text-ink-2">
            Your drive is encrypted (AES-256) with a key only you hold, kept in your computer's keyring. If the drive is copied — a backup, a synced
            folder — nothing in it can be read without that key.
          </p>
          <div>
            <Button size="sm" onClick={lock}>
              Lock now
            </Button>
          </div>
        </>
      ) : (
        <>
          <p className="text-[13px] text-ink-2">
            Right now your drive is only as safe as this computer's own disk encryption. Encrypt it with its own key so it stays unreadable even when
            copied somewhere else. Everything keeps working the same.
          </p>
          {status.supported ? (
            <div>
              <Button size="sm" variant="primary" onClick={() => setDialog(true)}>
                Encrypt my drive
              </Button>
            </div>
          ) : (
            <p className="text-[13px] text-ink-3">{needsGocryptfs}</p>
          )}
        </>
      )}
      <Dialog
        open={dialog}
        title={outcome ? "Your drive is encrypted" : "Encrypt your drive?"}
        close={() => (busy ? undefined : outcome ? done() : setDialog(false))}
        footer={
          outcome ? (
            <Button variant="primary" onClick={done}>
              I've saved my recovery key
            </Button>
          ) : (
            <>
              <Button disabled={busy} onClick={() => setDialog(false)}>
                Cancel
              </Button>
              <Button variant="primary" busy={busy} onClick={encrypt}>
                {busy ? "Encrypting…" : "Encrypt"}
              </Button>
            </>
          )
        }
      >
        <div className="flex flex-col gap-3 text-left text-[13px] text-ink-2">
          {outcome ? (
            <>
              <p>Write down this recovery key. It's the only way to open your drive on another computer.</p>
              <pre className="selectable whitespace-pre-wrap rounded-sm bg-fill-strong p-2 font-mono">{outcome.recovery_key}</pre>
              <div>
                <Button
                  size="sm"
                  onClick={() =>
                    files.copyText(outcome.recovery_key).then(
                      () => toast("Recovery key copied"),
                      (reason) => error(errorText(reason)),
                    )
                  }
                >
                  Copy
                </Button>
              </div>
              <p>Your unencrypted copy is at {outcome.backup}. Delete it once you've checked everything is there.</p>
            </>
          ) : (
            <p>
              Pemrik copies your drive into an encrypted folder at the same place. Your current files are kept as a separate copy until you delete it,
              so nothing can be lost. This can take a while for a large drive.
            </p>
          )}
        </div>
      </Dialog>
    </section>
  );
}
