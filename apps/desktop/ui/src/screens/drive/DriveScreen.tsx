// The Drive screen: the vaults at the top of the drive, a vault's sources, and deeper the
// breadcrumb and the listing with the preview pane beside it. It changes nothing itself:
// every change is a command followed by the frame's refresh. Files dragged in from the
// file manager are added to the folder under the pointer.
import { HardDrive, MoreHorizontal, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ScreenContext, ScreenProps } from "../../shared/frame/context";
import { HeaderControls } from "../../shared/frame/HeaderControls";
import { askAbout, vaultOf } from "../../shared/frame/routes";
import { formatBytes, grouped } from "../../shared/sizes";
import { useReadingStatus } from "../../shared/reading/readingStatus";
import { keepVaultDetails, lastVaultDetails } from "../../shared/vaults/vaultDetails";
import { vaultUsage } from "../../shared/vaults/vaultUsage";
import { readStored, storageKeys, writeStored } from "../../shared/frame/viewState";
import { ai, connections, files, type TransferProgress, type VaultDetail } from "../../bridge/commands";
import { errorText, onFileDrop, type FileDrop } from "../../bridge/ipc";
import { ServiceGlyph } from "../../glyphs/Glyph";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Spinner } from "../../ui/Spinner";
import { ContextMenu, type MenuItem } from "./ContextMenu";
import { DeleteVaultDialog } from "./DeleteVaultDialog";
import { lightDropTarget } from "./dragging";
import { Listing, rowName, type Entry } from "./Listing";
import { paste, report, type Notices } from "./moving";
import { canChange, countText, displayName, isAlbum, isKnownService, isMailMessage, names, serviceLabel, within, hasThumbnail } from "../../shared/preview/names";
import { PreviewPane } from "../../shared/preview/PreviewPane";
import { ReadingDialog } from "../../shared/reading/ReadingDialog";
import { VaultDialog } from "../../shared/vaults/VaultDialog";
import { vaultLook, VaultTile } from "../../shared/vaults/vaultLook";

// Inside a vault the header shows the vault's name (its id when the status has no such vault).
export function driveHeading({ route, status }: ScreenContext): string | null {
  if (route.name !== "drive") return null;
  const vault = vaultOf(route.path);
  if (vault === null) return null;
  return status.vaults.find((v) => v.id === vault)?.name ?? vault;
}

// The new folder waiting to be renamed: set by "New folder", taken by the listing that shows it.
let waitingRename: string | null = null;

function useLoaded<T>(load: () => Promise<T>, keys: unknown[], onError: (sentence: string) => void, initial: T | null = null): T | null {
  const [value, setValue] = useState<T | null>(initial);
  useEffect(() => {
    let live = true;
    load().then(
      (reply) => live && setValue(reply),
      (reason) => {
        if (!live) return;
        onError(errorText(reason));
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, keys);
  return value;
}

export function DriveScreen({ ctx }: ScreenProps) {
  const { route } = ctx;
  if (route.name !== "drive") return null;
  const closeSheet = () => ctx.navigate({ name: "drive", path: route.path });
  return (
    <>
      <DrivePage key={route.path} ctx={ctx} path={route.path} />
      <Dialog open={route.preview !== undefined} title="File in Drive" width={760} close={closeSheet}>
        {route.preview !== undefined ? (
          <PreviewPane
            path={route.preview}
            version={ctx.version}
            report={ctx.error}
            open={(path) => ctx.navigate({ name: "drive", path: route.path, preview: path })}
            ask={(path) => ctx.navigate(askAbout(path))}
          />
        ) : null}
      </Dialog>
    </>
  );
}

function DrivePage({ ctx, path }: { ctx: ScreenContext; path: string }) {
  const { status, version, navigate } = ctx;
  const notices: Notices = useMemo(() => ({ toast: ctx.toast, error: ctx.error, refresh: ctx.refresh }), [ctx.toast, ctx.error, ctx.refresh]);
  const parts = names(path);
  const vaultId = parts[0];
  const vault = status.vaults.find((v) => v.id === vaultId);
  const inAlbum = isAlbum(path);
  // The top of the drive shows the vaults of the status: nothing to list there, and no spinner
  // in the cards' place.
  const top = parts.length === 0;
  const [entries, setEntries] = useState<Entry[] | null>(top ? [] : null);
  const [previewPath, setPreviewPath] = useState<string | null>(null);
  const [waiting, setWaiting] = useState<{ select: string[]; rename: string | null }>({ select: [], rename: waitingRename });
  const [dropping, setDropping] = useState<{ over: boolean; target: string | null }>({ over: false, target: null });

  useEffect(() => {
    if (top) return setEntries([]);
    let live = true;
    files.list(path).then(
      (reply) => {
        if (!live) return;
        setWaiting((w) => ({ ...w, rename: waitingRename }));
        setEntries(Array.isArray(reply) ? reply : []);
      },
      (reason) => {
        if (!live) return;
        ctx.error(errorText(reason));
        setEntries([]);
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, version]);

  const modes = useLoaded(() => (top ? Promise.resolve(null) : files.storageModes(path)), [path, version], ctx.error)?.modes ?? {};
  const pins = useLoaded(() => (top ? Promise.resolve(null) : files.originalsStatus()), [version], ctx.error)?.pins ?? [];
  const thumbnails = useThumbnails(entries);
  // a vault's own files follow its folder cards; kept as one list so its selection lasts
  const vaultFiles = useMemo(() => (entries ?? []).filter((e) => e.kind === "file"), [entries]);

  const newFolder = useCallback(() => {
    if (parts.length === 0 || inAlbum) return;
    files.newFolder(path).then(
      (answered) => {
        if (typeof answered === "string") waitingRename = answered;
        ctx.refresh();
      },
      (reason) => ctx.error(errorText(reason)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path]);

  const select = useCallback((paths: string[]) => setWaiting((w) => ({ ...w, select: paths })), []);
  const settle = useCallback(() => {
    waitingRename = null;
    setWaiting({ select: [], rename: null });
  }, []);

  // Files dragged in from the file manager, taken inside a vault outside an album.
  const takesDrops = parts.length >= 1 && !inAlbum;
  const dropState = useRef(dropping);
  dropState.current = dropping;
  useEffect(() => {
    if (!takesDrops) return;
    const targetAt = (drop: Extract<FileDrop, { position: unknown }>) => {
      const ratio = window.devicePixelRatio || 1;
      const element = document.elementFromPoint(drop.position.x / ratio, drop.position.y / ratio);
      return element?.closest<HTMLElement>("[data-drop-folder]")?.dataset.dropFolder ?? null;
    };
    let stop: (() => void) | null = null;
    let gone = false;
    onFileDrop((drop) => {
      if (drop.type === "leave") {
        lightDropTarget(null);
        return setDropping({ over: false, target: null });
      }
      if (drop.type === "enter" || drop.type === "over") {
        const target = targetAt(drop);
        lightDropTarget(target);
        return setDropping({ over: true, target });
      }
      const to = targetAt(drop) ?? path;
      lightDropTarget(null);
      setDropping({ over: false, target: null });
      void report(files.addFromComputer(drop.paths, to), "Added", notices).then((added) => select(added));
    }).then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    return () => {
      gone = true;
      stop?.();
    };
  }, [takesDrops, path, notices, select]);

  // A vault's own page can delete it, except the Persona and the drive's only vault.
  const [deleting, setDeleting] = useState(false);
  const deleteRefusal =
    vaultId === "persona" ? "Your Persona always stays: it's who you are" : status.vaults.length <= 1 ? "Your drive keeps at least one vault" : undefined;
  const header = (
    <HeaderControls>
      {inAlbum ? <AlbumDownload album={path} version={version} notices={notices} /> : null}
      {parts.length >= 1 && !inAlbum ? (
        <>
          <Button size="sm" title="New folder (Ctrl+Shift+N)" onClick={newFolder}>
            New folder
          </Button>
          <Button size="sm" title="Paste (Ctrl+V)" onClick={() => void paste(path, false, notices).then(select)}>
            Paste
          </Button>
        </>
      ) : null}
      <Button size="sm" onClick={() => files.reveal(path).catch((r) => ctx.error(errorText(r)))}>
        Show in file manager
      </Button>
      {parts.length === 1 ? (
        <Button size="sm" variant="danger" disabled={deleteRefusal !== undefined} title={deleteRefusal} onClick={() => setDeleting(true)}>
          Delete vault…
        </Button>
      ) : null}
    </HeaderControls>
  );

  const listing = (shown: Entry[]) => (
    <Listing
      folder={path}
      entries={shown}
      modes={modes}
      pins={pins}
      thumbnails={thumbnails}
      vaults={status.vaults}
      notices={notices}
      preview={setPreviewPath}
      open={(to) => navigate({ name: "drive", path: to })}
      ask={(file) => navigate(askAbout(file))}
      newFolder={newFolder}
      waiting={waiting}
      settle={settle}
      select={select}
    />
  );

  let content;
  if (entries === null) {
    content = (
      <div className="grid h-full place-items-center">
        <Spinner />
      </div>
    );
  } else if (parts.length === 0) content = <TopPage ctx={ctx} />;
  else if (parts.length === 1) {
    content = (
      <VaultPage ctx={ctx} path={path} entries={entries} notices={notices}>
        {vaultFiles.length > 0 ? listing(vaultFiles) : null}
      </VaultPage>
    );
  } else {
    content = (
      <div className="flex min-h-full flex-col">
        <Breadcrumb path={path} vaultName={vault?.name ?? vaultId} go={(to) => navigate({ name: "drive", path: to })} />
        {listing(entries)}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0">
      {header}
      <div
        data-testid="drive-content"
        data-dropping={dropping.over || undefined}
        data-drop-target={dropping.target ?? undefined}
        className={`min-w-0 flex-1 overflow-auto ${dropping.over ? "outline-2 outline-offset-[-4px] outline-data outline-dashed" : ""}`}
      >
        {content}
      </div>
      {previewPath ? (
        <aside aria-label="Preview" className="w-[380px] shrink-0 overflow-auto border-l border-line bg-[#fbfcfd]">
          <PreviewPane
            path={previewPath}
            version={version}
            close={() => setPreviewPath(null)}
            open={setPreviewPath}
            report={ctx.error}
            ask={(file) => navigate(askAbout(file))}
          />
        </aside>
      ) : null}
      <DeleteVaultDialog
        vault={deleting ? { id: vaultId, name: vault?.name ?? vaultId, files: vault?.files ?? 0, bytes: vault?.bytes ?? 0 } : null}
        close={() => setDeleting(false)}
        ctx={ctx}
      />
    </div>
  );
}

// Small previews of the listing's pictures, asked all at once; a failure keeps the kind icon.
function useThumbnails(entries: Entry[] | null): Record<string, string> {
  const [thumbnails, setThumbnails] = useState<Record<string, string>>({});
  useEffect(() => {
    if (!entries) return;
    let live = true;
    for (const entry of entries) {
      if (entry.kind !== "file" || entry.live || !hasThumbnail(entry.path)) continue;
      files.photoPreview(entry.path).then(
        (url) => live && url && setThumbnails((t) => ({ ...t, [entry.path]: url })),
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [entries]);
  return thumbnails;
}

function useVaultDetails(version: number, error: (text: string) => void): VaultDetail[] | null {
  // Starts from the last details received, so the cards are drawn whole at once.
  const load = () =>
    ai.vaultDetails().then((reply) => {
      keepVaultDetails(reply);
      return reply;
    });
  return useLoaded(load, [version], error, lastVaultDetails());
}

function TopPage({ ctx }: { ctx: ScreenContext }) {
  const { status, version, navigate } = ctx;
  const details = useVaultDetails(version, ctx.error);
  const readingStatus = useReadingStatus(version);
  const wholeComputer = readingStatus?.settings?.whole_computer ?? null;
  const [hidden, setHidden] = useState(readStored(storageKeys.hideWholeComputerCard) === "1");
  const [readingOpen, setReadingOpen] = useState(false);
  const [editing, setEditing] = useState<VaultDetail | null>(null);
  return (
    <div className="flex flex-col gap-5 p-6">
      {wholeComputer === false && !hidden ? (
        <div className="relative rounded-lg border border-line bg-panel p-5">
          <h2 className="text-[15px] font-semibold text-ink">Sync your whole computer</h2>
          <p className="mt-1 max-w-[560px] text-[13.5px] text-ink-2">
            Let Pemrik read Desktop, Documents, Downloads, Pictures and your browser history where they are, so Ask and your AI apps can find them. Nothing is
            copied or uploaded.
          </p>
          <Button size="sm" className="mt-3" onClick={() => setReadingOpen(true)}>
            Choose what Pemrik reads…
          </Button>
          <button
            type="button"
            aria-label="Close"
            title="Close"
            onClick={() => {
              writeStored(storageKeys.hideWholeComputerCard, "1");
              setHidden(true);
            }}
            className="absolute top-3 right-3 grid size-7 place-items-center rounded-sm text-ink-3 hover:bg-fill-strong"
          >
            <X aria-hidden className="size-4" />
          </button>
        </div>
      ) : null}
      <p className="text-[14px] text-ink-2">
        {formatBytes(status.total_bytes)} · {countText(status.total_files, "file")} across your vaults.
      </p>
      <div className="grid grid-cols-[repeat(auto-fill,minmax(220px,1fr))] gap-3">
        {status.vaults.map((vault) => {
          const detail = details?.find((d) => d.id === vault.id);
          const look = vaultLook(vault.id);
          const usage = vaultUsage(vault, readingStatus);
          return (
            <div key={vault.id} className="flex flex-col gap-2 rounded-lg border border-line bg-panel p-4">
              <button type="button" onClick={() => navigate({ name: "drive", path: `/${vault.id}` })} className="flex flex-col items-start gap-2 text-left">
                <VaultTile size={36} accent={look.accent} icon={detail?.icon ?? look.icon} />
                <span className="text-[15px] font-semibold text-ink">{vault.name}</span>
                {detail?.description ? <span className="text-[13px] text-ink-2">{detail.description}</span> : null}
                {vault.isolated ? <span className="text-[12.5px] text-ink-3">Kept separate</span> : null}
                <span className="text-[12.5px] text-ink-3">{usage.files === 0 ? "Empty" : `${formatBytes(usage.bytes)} · ${countText(usage.sources, "source")}`}</span>
              </button>
              <Button size="sm" variant="ghost" aria-label={`Edit ${vault.name}`} disabled={!detail} onClick={() => detail && setEditing(detail)} className="self-start">
                Edit vault
              </Button>
            </div>
          );
        })}
      </div>
      {status.total_files === 0 ? (
        <p className="text-[14px] text-ink-2">
          Your vaults are ready.{" "}
          <Button variant="text" onClick={() => navigate({ name: "connections" })}>
            Bring something in
          </Button>
        </p>
      ) : null}
      <ReadingDialog open={readingOpen} close={() => setReadingOpen(false)} ctx={ctx} />
      <VaultDialog open={editing !== null} close={() => setEditing(null)} ctx={ctx} vault={editing ?? undefined} />
    </div>
  );
}

function VaultPage({ ctx, path, entries, notices, children }: { ctx: ScreenContext; path: string; entries: Entry[]; notices: Notices; children: React.ReactNode }) {
  const { status, navigate } = ctx;
  const vaultId = names(path)[0];
  const vault = status.vaults.find((v) => v.id === vaultId);
  const usage = vault?.services ?? [];
  const readingStatus = useReadingStatus(ctx.version);
  const [menu, setMenu] = useState<{ x: number; y: number; entry: Entry } | null>(null);
  if (entries.length === 0) {
    const name = vault?.name ?? "this vault";
    return (
      <div className="flex h-full flex-col items-center justify-center gap-2 p-10 text-center">
        <HardDrive aria-hidden className="mb-1 size-8 text-ink-3" />
        <h2 className="text-[17px] font-semibold text-ink">Nothing in {vault?.name ?? "this vault"} yet</h2>
        <p className="max-w-[440px] text-[14.5px] text-ink-2">Bring in a folder, a mailbox or a chat export and choose {name} for it.</p>
        <Button variant="primary" className="mt-3" onClick={() => navigate({ name: "connections" })}>
          Add data
        </Button>
      </div>
    );
  }
  const folders = entries.filter((e) => e.kind === "folder");
  // The vault's size and sources as its card at the top of the drive counts them: the
  // services that hold its files and the places it reads in place, not every folder (an empty
  // one made by hand brings nothing in).
  const measured = vault ? vaultUsage(vault, readingStatus) : null;
  const cardLine = (entry: Entry) => {
    const service = usage.find((s) => s.service === entry.name);
    const pieces: string[] = [];
    if (service && service.accounts > 1) pieces.push(countText(service.accounts, "account"));
    const bytes = service?.bytes ?? entry.size ?? 0;
    if (bytes > 0) pieces.push(formatBytes(bytes));
    else if (entry.live) pieces.push(isKnownService(entry.name) ? "Read live" : "Read in place");
    else if (service) pieces.push("Empty");
    return pieces.join(" · ");
  };
  const removeLinks = async (entry: Entry) => {
    try {
      const links = await connections.links();
      for (const link of links ?? []) if (link.path && within(link.path, entry.path)) await connections.unlink(link.path);
      ctx.toast("Removed from Pemrik. The files stay where they are.");
      ctx.refresh();
    } catch (reason) {
      ctx.error(errorText(reason));
    }
  };
  const cardMenu = (entry: Entry): MenuItem[] => [
    { label: "Open", act: () => navigate({ name: "drive", path: entry.path }) },
    { label: "Show in file manager", act: () => files.reveal(entry.path).catch((r) => ctx.error(errorText(r))) },
    "separator",
    entry.live
      ? { label: "Remove from Pemrik", act: () => void removeLinks(entry) }
      : { label: "Move to Trash", disabled: !canChange(entry.path, entry.live), act: () => void report(files.trashItems([entry.path]), "Moved to the Trash:", notices) },
  ];
  return (
    <div className="flex flex-col gap-4 p-6">
      <p className="text-[14px] text-ink-2">
        {formatBytes(measured?.bytes ?? 0)} · {countText(measured?.sources ?? 0, "source")}
        {vault?.isolated ? " · Kept out of everyday searches" : ""}
      </p>
      <div className="grid grid-cols-[repeat(auto-fill,minmax(200px,1fr))] gap-3">
        {folders.map((entry) => {
          const label = rowName(entry);
          return (
            <div
              key={entry.path}
              data-drop-folder={!entry.live && !isAlbum(entry.path) ? entry.path : undefined}
              onContextMenu={(event) => {
                event.preventDefault();
                setMenu({ x: event.clientX, y: event.clientY, entry });
              }}
              className="flex items-start gap-2 rounded-lg border border-line bg-panel p-3 data-[drop-lit]:ring-2 data-[drop-lit]:ring-data"
            >
              <button type="button" onClick={() => navigate({ name: "drive", path: entry.path })} className="flex min-w-0 flex-1 items-center gap-3 text-left">
                {isKnownService(entry.name) ? <ServiceGlyph service={entry.name} size={28} /> : <VaultTile size={28} accent="#64748b" icon="folder" />}
                <span className="min-w-0">
                  <span className="block truncate text-[14px] font-medium text-ink">{label}</span>
                  <span className="block text-[12.5px] text-ink-3">{cardLine(entry)}</span>
                </span>
              </button>
              <button
                type="button"
                aria-label={`More for ${label}`}
                onClick={(event) => setMenu({ x: event.clientX, y: event.clientY, entry })}
                className="grid size-7 place-items-center rounded-sm text-ink-3 hover:bg-fill-strong"
              >
                <MoreHorizontal aria-hidden className="size-4" />
              </button>
            </div>
          );
        })}
      </div>
      {children}
      {menu ? <ContextMenu x={menu.x} y={menu.y} label={rowName(menu.entry)} items={cardMenu(menu.entry)} close={() => setMenu(null)} /> : null}
    </div>
  );
}

function Breadcrumb({ path, vaultName, go }: { path: string; vaultName: string; go: (path: string) => void }) {
  const parts = names(path);
  return (
    <nav aria-label="Folder path" className="flex flex-wrap items-center gap-1 border-b border-line px-4 py-2 text-[13px]">
      {parts.map((name, i) => {
        const level = "/" + parts.slice(0, i + 1).join("/");
        const label = i === 0 ? vaultName : i === 1 ? serviceLabel(name) : isMailMessage(level) ? displayName(level) : name;
        return (
          <span key={level} className="flex items-center gap-1">
            {i > 0 ? <span className="text-ink-3">›</span> : null}
            <button
              type="button"
              data-drop-folder={isAlbum(level) ? undefined : level}
              aria-current={i === parts.length - 1 ? "page" : undefined}
              onClick={() => go(level)}
              className="rounded-sm px-1.5 py-0.5 text-ink-2 hover:bg-fill-strong aria-[current=page]:font-medium aria-[current=page]:text-ink data-[drop-lit]:bg-data/20"
            >
              {label}
            </button>
          </span>
        );
      })}
    </nav>
  );
}

// An album's "Download originals", shown while the drive lives in the cloud: one run at a
// time, with its progress from "album-progress" for this album.
function AlbumDownload({ album, version, notices }: { album: string; version: number; notices: Notices }) {
  const status = useLoaded(() => files.storageStatus(), [version], () => undefined);
  const [progress, setProgress] = useState<TransferProgress | null | "preparing">(null);
  const running = useRef(false);
  if (status?.location !== "cloud") return null;
  const download = async () => {
    if (running.current) return;
    running.current = true;
    setProgress("preparing");
    const unlisten = await files.albumProgress((p) => {
      if (p.path === album) setProgress(p.progress);
    });
    try {
      await files.albumDownload(album);
      notices.toast("Album originals are kept on this computer");
      notices.refresh();
    } catch (reason) {
      notices.error(errorText(reason));
    } finally {
      unlisten();
      running.current = false;
      setProgress(null);
    }
  };
  return (
    <Button size="sm" busy={progress !== null} onClick={() => void download()}>
      {progress === null
        ? "Download originals"
        : progress === "preparing"
          ? "Preparing originals…"
          : `Downloading ${grouped(progress.files_done)} of ${grouped(progress.files_total)}`}
    </Button>
  );
}
