// "Where your drive lives": this computer or the encrypted cloud copy, Sync now, the originals
// kept here, moving the drive to another computer by export and import or a set-up from the
// cloud, the recovery key, and the dialogs of those actions.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { connections, files, type CloudChoice, type OriginalsStatus, type StorageSettings as StoredSettings, type StorageStatus } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { CloudSetup } from "../../shared/cloud/CloudSetup";
import { BucketFields, ProviderField } from "../../shared/cloud/BucketFields";
import type { Provider } from "../../shared/cloud/cloudForm";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field, TextInput } from "../../ui/Field";
import { cn } from "../../ui/cn";
import { codeWorks, exportReady, gigabytes, lastSyncedText, limitBytes, limitText, progressText, standInCopyNote, standInNote, standInPlace, type Progress } from "./storage";

// The bucket form: the stored settings but where the drive lives and its id.
type StorageSettings = Omit<StoredSettings, "location" | "drive_id">;

type Kind = "cloud" | "computer" | "pair" | "recovery" | "export" | "import";

const titles: Record<Kind, string> = {
  pair: "Add another device",
  cloud: "Choose cloud storage",
  computer: "Move to this computer",
  recovery: "Save your recovery key",
  export: "Export your drive",
  import: "Import your drive",
};

const startSettings: StorageSettings = { provider: "stand-in", endpoint: "", region: "us-east-1", bucket: "", addressing: "path" };
const masked = { type: "password", autoComplete: "off", spellCheck: false } as const;
const filled = (text: string) => text.trim() !== "";
const included = "Your files, chats and settings are included. Account sign-ins and keys stay in the keyring. Without the passphrase, the export cannot be opened.";

// The cloud form is complete for the preview, or for a bucket with its fields and both keys
// (or neither, when the drive already signs in to a bucket with the keyring's).
export function cloudComplete(form: StorageSettings, accessKey: string, secret: string, currentProvider: Provider | null): boolean {
  if (form.provider === "stand-in") return true;
  if (![form.endpoint, form.region, form.bucket].every(filled)) return false;
  if (filled(accessKey) && filled(secret)) return true;
  return !filled(accessKey) && !filled(secret) && currentProvider === "s3";
}

export function choiceFrom(form: StorageSettings, accessKey: string, secret: string): CloudChoice {
  const settings = { provider: form.provider, endpoint: form.endpoint, region: form.region, bucket: form.bucket, addressing: form.addressing };
  return accessKey !== "" || secret !== "" ? { settings, credentials: { access_key: accessKey, secret } } : { settings };
}

function Card({ title, text, chosen, disabled, onClick }: { title: string; text: string; chosen: boolean; disabled: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      disabled={disabled}
      onClick={chosen ? undefined : onClick}
      className={cn("flex-1 rounded-md border p-3 text-left disabled:opacity-60", chosen ? "border-data bg-panel shadow-raise" : "border-line hover:bg-fill-strong")}
    >
      <div className="text-[14px] font-medium text-ink">
        {title}
        {chosen ? " · Current" : ""}
      </div>
      <div className="mt-1 text-[12.5px] text-ink-3">{text}</div>
    </button>
  );
}

export function DriveLocationSection({ ctx }: { ctx: ScreenContext }) {
  const [status, setStatus] = useState<StorageStatus | null>(null);
  const [originals, setOriginals] = useState<OriginalsStatus | null>(null);
  const [limit, setLimit] = useState("10");
  const [working, setWorking] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [kind, setKind] = useState<Kind | null>(null);
  const [passphrase, setPassphrase] = useState("");
  const [again, setAgain] = useState("");
  const [restored, setRestored] = useState<string | null>(null);
  const [form, setForm] = useState<StorageSettings>(startSettings);
  const [preset, setPreset] = useState("Other");
  const [accessKey, setAccessKey] = useState("");
  const [secret, setSecret] = useState("");
  const [tested, setTested] = useState(false);
  const [deleteCloud, setDeleteCloud] = useState(false);
  const [recoveryKey, setRecoveryKey] = useState<string | null>(null);
  const [invitation, setInvitation] = useState<{ code: string; expires: number } | null>(null);
  const [deviceName, setDeviceName] = useState("My computer");
  const [now, setNow] = useState(() => Date.now());
  const { version, error, toast, refresh } = ctx;

  const load = useCallback(async () => {
    try {
      const [storage, kept] = await Promise.all([files.storageStatus(), files.originalsStatus()]);
      setStatus(storage);
      setOriginals(kept);
      setLimit(limitText(kept.settings.limit_bytes));
    } catch (reason) {
      error(errorText(reason));
    }
  }, [error]);

  useEffect(() => {
    void load();
  }, [load, version]);

  useEffect(() => {
    const progressOff = files.storageProgress(setProgress);
    const doneOff = connections.syncDone(() => {
      setProgress(null);
      void load();
    });
    const minute = setInterval(() => setNow(Date.now()), 60000);
    return () => {
      clearInterval(minute);
      void progressOff.then((off) => off());
      void doneOff.then((off) => off());
    };
  }, [load]);

  // Every action: working, its command(s), a fresh status and a refresh; a failure's sentence.
  const act = async <T,>(work: () => Promise<T>): Promise<T | undefined> => {
    setWorking(true);
    setProgress(null);
    try {
      const reply = await work();
      await load();
      refresh();
      return reply;
    } catch (reason) {
      error(errorText(reason));
      return undefined;
    } finally {
      setWorking(false);
      setProgress(null);
    }
  };

  const open = (next: Kind) => {
    if (next === "cloud") {
      setForm(status ? { ...startSettings, ...status.settings } : startSettings);
      setAccessKey("");
      setSecret("");
      setTested(false);
    }
    setNow(Date.now());
    setKind(next);
  };
  const close = () => {
    if (working) return;
    setKind(null);
    setPassphrase("");
    setAgain("");
    setAccessKey("");
    setSecret("");
    setTested(false);
    setDeleteCloud(false);
    setRecoveryKey(null);
    setInvitation(null);
  };
  const edit = (change: Partial<StorageSettings>) => {
    setForm((f) => ({ ...f, ...change }));
    setTested(false);
  };

  const inCloud = status?.location === "cloud";
  const loaded = status !== null;
  const complete = cloudComplete(form, accessKey, secret, status?.provider ?? null);
  const bytes = limitBytes(limit);

  const mainButton = (label: ReactNode, onClick: () => void, disabled = false) => (
    <Button variant="primary" busy={working} disabled={disabled} onClick={onClick}>
      {label}
    </Button>
  );

  const footer = (): ReactNode => {
    const cancel = (
      <Button onClick={close} disabled={working}>
        {kind === "recovery" && recoveryKey ? "I've saved it" : "Cancel"}
      </Button>
    );
    switch (kind) {
      case "cloud":
        return (
          <>
            {cancel}
            {mainButton(inCloud ? "Use this cloud storage" : "Move to cloud", async () => {
              const reply = await act(() => files.chooseCloud(choiceFrom(form, accessKey, secret)));
              if (reply !== undefined) close();
            }, !complete)}
          </>
        );
      case "computer":
        return (
          <>
            {cancel}
            {mainButton("Move to this computer", async () => {
              const reply = await act(() => files.moveToMac(deleteCloud));
              if (reply !== undefined) close();
            })}
          </>
        );
      case "pair":
        return (
          <>
            {cancel}
            {mainButton(invitation ? "Make a new code" : "Show pairing code", async () => {
              const reply = await act(() => files.addDevice(deviceName));
              if (reply) setInvitation(reply);
              setNow(Date.now());
            }, !filled(deviceName))}
          </>
        );
      case "recovery":
        return (
          <>
            {cancel}
            {recoveryKey
              ? null
              : mainButton("Show once", async () => {
                  const reply = await act(() => files.storageRecoveryKey());
                  if (typeof reply === "string") setRecoveryKey(reply);
                })}
          </>
        );
      case "export":
        return (
          <>
            {cancel}
            {mainButton(<>Choose where to save…</>, async () => {
              const reply = await act(() => files.exportDrive(passphrase));
              if (typeof reply === "string") {
                toast(`Export saved to ${reply}`);
                setKind(null);
                setPassphrase("");
                setAgain("");
              }
            }, !exportReady(passphrase, again, working))}
          </>
        );
      case "import":
        return (
          <>
            {cancel}
            {mainButton(<>Choose a copy and empty folder…</>, async () => {
              const reply = await act(() => files.importDrive(passphrase));
              if (typeof reply === "string") {
                setRestored(reply);
                setKind(null);
                setPassphrase("");
              }
            }, working || passphrase === "")}
          </>
        );
      default:
        return null;
    }
  };

  const body = (): ReactNode => {
    switch (kind) {
      case "cloud":
        return (
          <>
            <ProviderField value={form.provider} onChange={(provider) => edit({ provider })} />
            {form.provider === "stand-in" ? (
              <p className="selectable">
                The preview keeps an encrypted copy in {standInPlace(status?.stand_in_folder ?? null, status?.drive_id ?? null)}. It does not protect
                against losing this computer.
              </p>
            ) : (
              <>
                <BucketFields
                  id="bucket"
                  value={{ ...form, accessKey, secret }}
                  preset={preset}
                  setPreset={setPreset}
                  set={({ accessKey: typedKey, secret: typedSecret, ...settings }) => {
                    if (typedKey !== undefined) setAccessKey(typedKey);
                    if (typedSecret !== undefined) setSecret(typedSecret);
                    edit(settings);
                  }}
                />
                {status?.provider === "s3" ? <p>Leave both key fields empty to use the sign-in saved in this computer's keyring.</p> : null}
                <div>
                  <Button
                    disabled={working || !complete}
                    onClick={async () => {
                      setWorking(true);
                      try {
                        await files.testBucket(choiceFrom(form, accessKey, secret));
                        setTested(true);
                      } catch (reason) {
                        error(errorText(reason));
                      } finally {
                        setWorking(false);
                      }
                    }}
                  >
                    Test connection
                  </Button>
                </div>
                {tested ? <p role="status">Connection works. An encrypted test file was written, read and deleted.</p> : null}
              </>
            )}
            <p>Your local files stay here. When changing providers, the previous cloud copy is kept after the new copy is verified.</p>
          </>
        );
      case "computer":
        return (
          <>
            <p>Any originals stored only in the cloud will download first. Cloud updates will then stop.</p>
            <label className="flex items-center gap-2">
              <input type="checkbox" checked={deleteCloud} onChange={(e) => setDeleteCloud(e.target.checked)} />
              Delete the cloud copy too
            </label>
            <p>Leave unchecked to keep the encrypted cloud copy.</p>
          </>
        );
      case "pair":
        return (
          <>
            <Field label="Name for this computer" htmlFor="pair-name">
              <TextInput id="pair-name" value={deviceName} onChange={(e) => setDeviceName(e.target.value)} />
            </Field>
            <p>
              On the new computer choose Set up this computer from the cloud, choose the same storage, and enter this drive id and pairing code. Keep
              the code private.
            </p>
            <p className="selectable">Cloud drive id: {status?.drive_id}</p>
            {status?.provider !== "s3" && status?.stand_in_folder ? <p className="selectable">{standInCopyNote(status.stand_in_folder)}</p> : null}
            {invitation ? (
              codeWorks(invitation.expires, now) ? (
                <>
                  <pre className="selectable rounded-sm bg-fill-strong p-2 font-mono">{invitation.code}</pre>
                  <p>Works once. Expires at {new Date(invitation.expires * 1000).toLocaleTimeString()}.</p>
                </>
              ) : (
                <p role="status">This code has expired. Make a new code.</p>
              )
            ) : null}
          </>
        );
      case "recovery":
        return (
          <>
            <p>This key is shown once. Save it somewhere private outside Pemrik. Without it, your cloud copy cannot be restored on another computer.</p>
            {recoveryKey ? <pre className="selectable whitespace-pre-wrap rounded-sm bg-fill-strong p-2 font-mono">{recoveryKey}</pre> : null}
          </>
        );
      case "export":
        return (
          <>
            <p>{included}</p>
            <Field label="Passphrase" htmlFor="export-passphrase">
              <TextInput id="export-passphrase" {...masked} value={passphrase} onChange={(e) => setPassphrase(e.target.value)} />
            </Field>
            <Field label="Type the passphrase again" htmlFor="export-again">
              <TextInput id="export-again" {...masked} value={again} onChange={(e) => setAgain(e.target.value)} />
            </Field>
          </>
        );
      case "import":
        return (
          <>
            <p>{included}</p>
            <p>Choose an empty folder for the restored drive. Existing files will never be replaced.</p>
            <Field label="Passphrase" htmlFor="import-passphrase">
              <TextInput id="import-passphrase" {...masked} value={passphrase} onChange={(e) => setPassphrase(e.target.value)} />
            </Field>
          </>
        );
      default:
        return null;
    }
  };

  return (
    <section aria-labelledby="drive-location" className="flex flex-col gap-3 rounded-md bg-panel p-4 shadow-raise">
      <h2 id="drive-location" className="text-[15px] font-semibold text-ink">
        Where your drive lives
      </h2>
      <div className="flex gap-3">
        <Card
          title="This computer"
          text="Your files and chats stay in your drive folder on this computer."
          chosen={status?.location === "computer"}
          disabled={working || !loaded}
          onClick={() => open("computer")}
        />
        <Card
          title="Cloud"
          text="Copied there encrypted with a key only you have, with a copy on this computer for fast search."
          chosen={inCloud}
          disabled={working || !loaded}
          onClick={() => open("cloud")}
        />
      </div>
      <p className="text-[12.5px] text-ink-3">
        {status?.provider === "s3"
          ? `Your bucket: ${status.settings.bucket}. Your files are encrypted before upload.`
          : standInNote(status?.stand_in_folder ?? null, status?.drive_id ?? null)}
      </p>
      <div className="flex flex-wrap items-center gap-2 text-[13px]">
        {inCloud ? (
          <>
            <span>Kept in the cloud · {lastSyncedText(status.last_synced, now)}</span>
            <Button size="sm" disabled={working} onClick={() => void act(() => files.syncCloudNow())}>
              Sync now
            </Button>
            <Button size="sm" disabled={working} onClick={() => open("cloud")}>
              Change cloud storage…
            </Button>
            <Button size="sm" disabled={working} onClick={() => open("pair")}>
              Add another device…
            </Button>
          </>
        ) : (
          <Button size="sm" variant="primary" disabled={working || !loaded} onClick={() => open("cloud")}>
            Move to cloud
          </Button>
        )}
        {working ? <span className="text-ink-3">Working…</span> : null}
      </div>
      {inCloud && originals ? (
        <div className="flex flex-col gap-2 rounded-sm border border-line p-3 text-[13px]">
          <label className="flex items-center gap-2">
            <input
              type="checkbox"
              checked={originals.settings.optimize}
              disabled={working}
              onChange={(e) => void act(() => files.optimizeOriginals(e.target.checked, originals.settings.limit_bytes))}
            />
            Optimize computer storage
          </label>
          <div className="flex items-center gap-2">
            Keep up to
            <input
              type="number"
              aria-label="Originals cache limit in GB"
              min={0}
              step={1}
              value={limit}
              onChange={(e) => setLimit(e.target.value)}
              className="h-8 w-24 rounded-sm border border-line-strong px-2"
            />
            GB of originals on this computer
            <Button size="sm" disabled={working || bytes === null} onClick={() => void act(() => files.optimizeOriginals(originals.settings.optimize, bytes ?? 0))}>
              Apply limit
            </Button>
          </div>
          <p className="text-ink-3">
            Can free up to {gigabytes(originals.freeable_bytes)} GB at the saved limit. {gigabytes(originals.evicted_bytes)} GB of originals are in the
            cloud. Text and photo previews stay here. Files kept on this computer can exceed the limit.
          </p>
        </div>
      ) : null}
      {progress ? (
        <div className="flex flex-col gap-1 text-[12.5px] text-ink-3">
          <progress aria-label="Drive copy progress" max={Math.max(1, progress.bytes_total)} value={progress.bytes_done} className="w-full" />
          <span>{progressText(progress)}</span>
        </div>
      ) : null}
      <div className="flex flex-wrap items-center gap-2 text-[13px]">
        Move to another computer:
        <Button size="sm" disabled={working} onClick={() => open("export")}>
          Export…
        </Button>
        <Button size="sm" disabled={working} onClick={() => open("import")}>
          Import…
        </Button>
        <CloudSetup
          welcome={false}
          error={error}
          onDone={(reply) => {
            if (typeof reply === "string") setRestored(reply);
            refresh();
          }}
        />
      </div>
      <div>
        <Button size="sm" disabled={working || !status?.recovery_available} onClick={() => open("recovery")}>
          Save your recovery key
        </Button>
      </div>
      {status?.drive_id ? (
        <p className="selectable text-[12.5px] text-ink-3">
          Cloud drive id: {status.drive_id}. Save this with your recovery key to restore your bucket on another computer.
          {status.recovery_available ? null : " The recovery key has already been shown, or is not in this computer's keyring."}
        </p>
      ) : null}
      {restored ? (
        <p className="text-[12.5px] text-ink-2">
          Restored to {restored}. Your currently open drive was kept. To use this copy as your default drive on another computer, quit Pemrik and place
          it at ~/Pemrik before opening Pemrik.
        </p>
      ) : null}
      <Dialog open={kind !== null} title={kind ? titles[kind] : ""} close={close} footer={footer()}>
        <div className="flex flex-col gap-3 text-left text-[13px] text-ink-2">{body()}</div>
      </Dialog>
    </section>
  );
}
