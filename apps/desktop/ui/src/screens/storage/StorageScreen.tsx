// Storage: how big the drive is and what is in it, how each service's data is kept (active,
// archive, excluded), and a service's storage menu: archive old mail, exclude it from AI,
// make it active again, or delete its stored data to the Trash.
import { MoreHorizontal } from "lucide-react";
import { useEffect, useState } from "react";
import type { ScreenContext, ScreenProps } from "../../shared/frame/context";
import { countText, serviceLabel } from "../../shared/preview/names";
import { useReadingStatus } from "../../shared/reading/readingStatus";
import { formatBytes, shortHome } from "../../shared/sizes";
import { looseFiles, vaultUsage, type VaultUsage } from "../../shared/vaults/vaultUsage";
import { files, type Changed, type ServiceUsage, type StorageModes, type Vault } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { changedText, oldMailYears, serviceLine, share, storedFolders } from "./format";

type Totals = Pick<StorageModes, "active" | "archive" | "excluded">;

const modes: { key: keyof Totals; label: string; text: string; colour: string }[] = [
  { key: "active", label: "Active", text: "Searched every day. Available instantly.", colour: "#16a34a" },
  { key: "archive", label: "Archive", text: "Stored cheaply. Searched only when you ask.", colour: "#ca8a04" },
  { key: "excluded", label: "Excluded", text: "Stored, but no AI is allowed to read it.", colour: "#94a3b8" },
];

const vaultColour = (index: number) => `hsl(${(index * 67 + 250) % 360} 62% 52%)`;

// Shows a change's notices and refreshes; answers the paths that changed.
function report(ctx: ScreenContext, label: string, { paths, errors }: Changed): string[] {
  if (paths.length > 0) ctx.toast(changedText(label, paths));
  if (errors.length > 0) ctx.error(errors.join("\n"));
  ctx.refresh();
  return paths;
}

function useModeTotals(ctx: ScreenContext): Totals | null {
  const [totals, setTotals] = useState<Totals | null>(null);
  const { version, error } = ctx;
  useEffect(() => {
    let alive = true;
    files.storageModes("/", true).then(
      (reply) => alive && setTotals(reply),
      (reason) => alive && error(errorText(reason)),
    );
    return () => {
      alive = false;
    };
  }, [version, error]);
  return totals;
}

// A vault's heading size: the size every screen shows for it, and the part read in place.
export function vaultSizeText(usage: VaultUsage): string {
  if (usage.inPlace.length === 0) return formatBytes(usage.bytes);
  const inPlace = `${formatBytes(usage.inPlaceBytes)} read in place`;
  return usage.bytes > usage.inPlaceBytes ? `${formatBytes(usage.bytes)} · ${inPlace}` : inPlace;
}

function ShareBar({ bytes, total }: { bytes: number; total: number }) {
  return (
    <span className="h-1.5 w-24 overflow-hidden rounded-full bg-fill-strong">
      <span className="block h-full rounded-full bg-data" style={{ width: `${Math.min(100, share(bytes, total, 2))}%` }} />
    </span>
  );
}

interface Deletion {
  service: ServiceUsage;
  folders: string[];
}

function ServiceRow({ ctx, vault, service, total }: { ctx: ScreenContext; vault: Vault; service: ServiceUsage; total: number }) {
  const [menu, setMenu] = useState(false);
  const [busy, setBusy] = useState(false);
  const [deletion, setDeletion] = useState<Deletion | null>(null);
  const folder = `/${vault.id}/${service.service}`;
  const name = serviceLabel(service.service);
  const run = async (work: () => Promise<void>) => {
    setMenu(false);
    setBusy(true);
    try {
      await work();
    } catch (reason) {
      ctx.error(errorText(reason));
    } finally {
      setBusy(false);
    }
  };
  const setMode = (paths: string[], mode: "active" | "archive" | "excluded", label: string) =>
    run(async () => {
      report(ctx, label, await files.setMode(paths, mode));
    });
  const archiveMail = () =>
    run(async () => {
      const top = await files.list(folder);
      const inside = await Promise.all(top.filter((e) => e.kind === "folder").map((e) => files.list(e.path)));
      const years = oldMailYears([...top, ...inside.flat()], new Date().getFullYear());
      if (years.length === 0) {
        ctx.toast("No mail year folders older than 2 years.");
        return;
      }
      report(ctx, "Archived", await files.setMode(years, "archive"));
    });
  const askDelete = () =>
    run(async () => {
      setDeletion({ service, folders: storedFolders(await files.list(folder)) });
    });
  const trash = async () => {
    if (!deletion) return;
    setBusy(true);
    try {
      const gone = report(ctx, "Moved to the Trash:", await files.trashItems(deletion.folders));
      const left = deletion.folders.filter((f) => !gone.includes(f));
      setDeletion(left.length > 0 ? { ...deletion, folders: left } : null);
    } catch (reason) {
      ctx.error(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="flex items-center gap-3 py-2">
      <button type="button" className="flex min-w-0 flex-1 items-center gap-3 text-left" onClick={() => ctx.navigate({ name: "drive", path: folder })}>
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate text-[14px] text-ink">{name}</span>
          <span className="truncate text-[12px] text-ink-3">{serviceLine(service.accounts, service.files)}</span>
        </span>
        <ShareBar bytes={service.bytes} total={total} />
        <span className="w-16 text-right text-[12px] tabular-nums text-ink-3">{formatBytes(service.bytes)}</span>
      </button>
      <div className="relative">
        <button
          type="button"
          aria-label={`${name} storage options`}
          disabled={busy}
          onClick={() => setMenu((m) => !m)}
          className="grid size-7 place-items-center rounded-[6px] text-ink-3 hover:bg-fill-strong disabled:opacity-50"
        >
          <MoreHorizontal aria-hidden className="size-4" />
        </button>
        {menu ? (
          <div role="menu" className="absolute right-0 z-30 mt-1 flex w-60 flex-col rounded-md bg-panel p-1 text-[13px] shadow-raise">
            {service.service === "gmail" || service.service === "outlook" ? (
              <button type="button" role="menuitem" className="rounded-sm px-2 py-1.5 text-left hover:bg-fill-strong" onClick={archiveMail}>
                Archive mail older than 2 years
              </button>
            ) : null}
            <button type="button" role="menuitem" className="rounded-sm px-2 py-1.5 text-left hover:bg-fill-strong" onClick={() => setMode([folder], "excluded", "Excluded from AI:")}>
              Exclude from AI
            </button>
            <button type="button" role="menuitem" className="rounded-sm px-2 py-1.5 text-left hover:bg-fill-strong" onClick={() => setMode([folder], "active", "Cleared storage mode for")}>
              Make active
            </button>
            <hr className="my-1 border-line" />
            <button type="button" role="menuitem" className="rounded-sm px-2 py-1.5 text-left text-deny hover:bg-fill-strong" onClick={askDelete}>
              Delete data…
            </button>
          </div>
        ) : null}
      </div>
      <Dialog
        open={deletion !== null}
        title={`Delete ${name} data?`}
        close={() => !busy && setDeletion(null)}
        footer={
          <>
            <Button onClick={() => setDeletion(null)} disabled={busy}>
              Cancel
            </Button>
            <Button variant="danger" busy={busy} disabled={!deletion || deletion.folders.length === 0} onClick={trash}>
              Move to Trash
            </Button>
          </>
        }
      >
        <div className="flex flex-col gap-2 text-left text-[13px] text-ink-2">
          <p>{formatBytes(service.bytes)} stored in this service. This removes:</p>
          <ul className="list-disc pl-5">
            <li>The originals (moved to the Trash)</li>
            <li>Their searchable text</li>
            <li>Their photo search entries</li>
          </ul>
          <p>The connection stays. Removed account folders won’t come back with the next sync.</p>
          {deletion && deletion.folders.length > 0 ? (
            <pre className="selectable whitespace-pre-wrap font-mono text-[12px]">{deletion.folders.join("\n")}</pre>
          ) : (
            <p>No stored account folders to delete. Live accounts stay connected.</p>
          )}
        </div>
      </Dialog>
    </div>
  );
}

export function StorageScreen({ ctx }: ScreenProps) {
  const { status } = ctx;
  const totals = useModeTotals(ctx);
  const reading = useReadingStatus(ctx.version);
  const modeSum = totals ? totals.active + totals.archive + totals.excluded : 0;
  // Each vault's size as every screen shows it, folders read in place included.
  const usages = status.vaults.map((vault) => vaultUsage(vault, reading));
  const allBytes = usages.reduce((sum, usage) => sum + usage.bytes, 0);
  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto flex w-full max-w-[720px] flex-col gap-6 px-6 py-6">
        <section>
          <div className="text-[32px] font-semibold tabular-nums text-ink">{formatBytes(status.total_bytes)}</div>
          <p className="text-[13px] text-ink-3">
            {countText(status.total_files, "file")} · in {shortHome(status.root)} on this computer
          </p>
          <div className="mt-3 flex h-2.5 overflow-hidden rounded-full bg-fill-strong" aria-label="Drive by vault">
            {status.vaults.map((vault, i) => (
              <span key={vault.id} title={vault.name} style={{ width: `${share(usages[i].bytes, allBytes)}%`, background: vaultColour(i) }} />
            ))}
          </div>
          <div className="mt-2 flex flex-wrap gap-4 text-[12px] text-ink-2">
            {status.vaults.map((vault, i) => (
              <span key={vault.id} className="flex items-center gap-1.5">
                <span className="size-2 rounded-full" style={{ background: vaultColour(i) }} />
                {vault.name} {formatBytes(usages[i].bytes)}
              </span>
            ))}
          </div>
        </section>

        <section>
          <h2 className="text-[15px] font-semibold text-ink">How it’s kept</h2>
          <p className="text-[13px] text-ink-3">Change a whole service below, or one file from its menu.</p>
          {totals === null ? (
            <p className="mt-2 text-[13px] text-ink-3">Reading storage modes…</p>
          ) : (
            <>
              <div
                role="img"
                aria-label={modes.map((m) => `${m.label}: ${formatBytes(totals[m.key])}`).join(", ")}
                className="mt-3 flex h-2.5 overflow-hidden rounded-full bg-fill-strong"
              >
                {modes.map((m) => (
                  <span key={m.key} style={{ width: `${share(totals[m.key], modeSum)}%`, background: m.colour }} />
                ))}
              </div>
              {modes.map((m) => (
                <div key={m.key} className="flex items-center gap-3 py-1.5 text-[13px]">
                  <span className="size-2 rounded-full" style={{ background: m.colour }} />
                  <span className="w-20 font-medium text-ink">{m.label}</span>
                  <span className="flex-1 text-ink-3">{m.text}</span>
                  <span className="tabular-nums text-ink-2">{formatBytes(totals[m.key])}</span>
                </div>
              ))}
            </>
          )}
        </section>

        {status.vaults.map((vault, i) => {
          const usage = usages[i];
          const inPlace = usage.inPlace;
          const services = vault.services ?? [];
          const loose = looseFiles(vault);
          return (
            <section key={vault.id} aria-label={vault.name}>
              <h2 className="flex items-baseline justify-between text-[15px] font-semibold text-ink">
                <span>{vault.name}</span>
                <span className="text-[12px] font-normal tabular-nums text-ink-3">{vaultSizeText(usage)}</span>
              </h2>
              {inPlace.length > 0 ? (
                <>
                  <p className="text-[12px] text-ink-3">Read where they are on this computer. Nothing is copied, so they don't count toward your drive's size.</p>
                  {inPlace.map((f) => (
                    <button
                      key={f.link.path}
                      type="button"
                      className="flex w-full items-center gap-3 py-2 text-left"
                      onClick={() => ctx.navigate({ name: "drive", path: `/${vault.id}/local/${f.link.name}` })}
                    >
                      <span className="flex min-w-0 flex-1 flex-col">
                        <span className="truncate text-[14px] text-ink">{f.link.name}</span>
                        <span className="truncate text-[12px] text-ink-3">
                          {countText(f.files, "file")} · {shortHome(f.link.path ?? "")}
                        </span>
                      </span>
                      <span className="text-[12px] tabular-nums text-ink-3">{formatBytes(f.bytes)}</span>
                    </button>
                  ))}
                </>
              ) : null}
              {services.map((service) => (
                <ServiceRow key={service.service} ctx={ctx} vault={vault} service={service} total={status.total_bytes} />
              ))}
              {loose.files > 0 ? (
                <button type="button" className="flex w-full items-center gap-3 py-2 text-left" onClick={() => ctx.navigate({ name: "drive", path: `/${vault.id}` })}>
                  <span className="flex min-w-0 flex-1 flex-col">
                    <span className="truncate text-[14px] text-ink">Files in {vault.name}</span>
                    <span className="truncate text-[12px] text-ink-3">{countText(loose.files, "file")}</span>
                  </span>
                  <ShareBar bytes={loose.bytes} total={status.total_bytes} />
                  <span className="w-16 text-right text-[12px] tabular-nums text-ink-3">{formatBytes(loose.bytes)}</span>
                </button>
              ) : null}
              {usage.files === 0 && inPlace.length === 0 ? <p className="py-2 text-[13px] text-ink-3">Nothing here yet.</p> : null}
            </section>
          );
        })}
      </div>
    </div>
  );
}
