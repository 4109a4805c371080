// "Set up this computer from the cloud…": a button and its dialog, on the first-run screen and in
// Settings, which set up a drive from a cloud copy kept by another computer, with a pairing code
// or the recovery key.
import { useCallback, useState } from "react";
import { api, type TransferProgress } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { Field, TextInput } from "../../ui/Field";
import { Segmented } from "../../ui/Segmented";
import { BucketFields, ProviderField } from "./BucketFields";
import { choiceOf, formReady, previewSetupNote, startForm, type CloudForm } from "./cloudForm";

const masked = { type: "password", autoComplete: "off", spellCheck: false } as const;

export function CloudSetup({
  welcome,
  onDone,
  error,
}: {
  welcome: boolean;
  // the folder the drive was set up in
  onDone: (folder: string) => void;
  error: (text: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<CloudForm>(() => startForm("My new computer"));
  const [preset, setPreset] = useState("Other");
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState<TransferProgress | null>(null);
  const set = (change: Partial<CloudForm>) => setForm((f) => ({ ...f, ...change }));
  const forget = { code: "", accessKey: "", secret: "" };

  const close = useCallback(() => {
    if (busy) return;
    setOpen(false);
    setForm((f) => ({ ...f, ...forget }));
    setProgress(null);
  }, [busy]);

  const setUp = async () => {
    setBusy(true);
    setProgress(null);
    const unlisten = api.storageProgress(setProgress);
    try {
      const reply = await api.setupCloud(choiceOf(form), form.code, form.recovery, form.deviceName, welcome);
      if (reply !== null) {
        setForm((f) => ({ ...f, ...forget }));
        setOpen(false);
        onDone(reply);
      }
    } catch (reason) {
      error(errorText(reason));
    } finally {
      (await unlisten)();
      setBusy(false);
      setProgress(null);
    }
  };

  const kb = (bytes: number) => Math.round(bytes / 1024);
  return (
    <>
      <Button variant="ghost" onClick={() => setOpen(true)}>
        Set up this computer from the cloud…
      </Button>
      <Dialog
        open={open}
        title="Set up this computer from the cloud"
        width={520}
        close={close}
        footer={
          <DialogFooter
            cancel={close}
            confirm={setUp}
            label={<>Set up this computer</>}
            variant="blue"
            busy={busy}
            disabled={!formReady(form)}
          />
        }
      >
        <div className="flex flex-col gap-3 text-left text-[13px] text-ink-2">
          <p>Your folders, text, previews, chats and settings arrive first. Originals download when you open them.</p>
          <ProviderField value={form.provider} onChange={(provider) => set({ provider })} />
          {form.provider === "stand-in" ? (
            <p className="selectable">{previewSetupNote(form.driveId)}</p>
          ) : (
            <BucketFields id="cloud" value={form} preset={preset} setPreset={setPreset} set={set} />
          )}
          <Field label="Cloud drive id" htmlFor="cloud-drive-id">
            <TextInput id="cloud-drive-id" value={form.driveId} onChange={(e) => set({ driveId: e.target.value.trim() })} />
          </Field>
          <Field label="Name for this computer" htmlFor="cloud-device">
            <TextInput id="cloud-device" value={form.deviceName} onChange={(e) => set({ deviceName: e.target.value })} />
          </Field>
          <Field label="Unlock with">
            <Segmented
              value={form.recovery ? "recovery" : "pairing"}
              options={[
                { value: "pairing", label: "Pairing code from the other computer" },
                { value: "recovery", label: "Recovery key" },
              ]}
              onChange={(how) => set({ recovery: how === "recovery", code: "" })}
            />
          </Field>
          <Field label={form.recovery ? "Recovery key" : "Pairing code (32 hex characters)"} htmlFor="cloud-code">
            <TextInput id="cloud-code" {...masked} value={form.code} onChange={(e) => set({ code: e.target.value })} />
          </Field>
          {form.recovery ? null : (
            <p>
              On the other computer, open Settings → Where your drive lives → Add another device. The code works once, for 15 minutes.
            </p>
          )}
          {busy && progress ? (
            <div className="flex flex-col gap-1">
              <progress aria-label="Setup progress" max={Math.max(1, progress.bytes_total)} value={progress.bytes_done} className="w-full" />
              <span>
                {progress.files_done} of {progress.files_total} files · {kb(progress.bytes_done)} of {kb(progress.bytes_total)} KB
              </span>
            </div>
          ) : null}
        </div>
      </Dialog>
    </>
  );
}
