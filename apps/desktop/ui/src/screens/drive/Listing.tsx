// The listing of one drive folder: rows with icons, badges and dates, selection by click and
// keys, right-click menus, renaming in place, the selection bar, and the Move/Copy dialog.
// Every change is a command, reported by the shared rule and followed by a refresh.
import { ChevronRight, Folder, Images } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { formatBytes } from "../../shared/sizes";
import { files, type Entry, type Vault } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { FileKindGlyph, ServiceGlyph } from "../../glyphs/Glyph";
import { Button } from "../../ui/Button";
import { AlbumDialog } from "../../shared/albums/AlbumDialog";
import { ContextMenu, type MenuItem } from "./ContextMenu";
import { DragLabel, useRowDrag } from "./dragging";
import { MoveDialog } from "./MoveDialog";
import { copyItems, paste, report, useCutList, type Notices } from "./moving";
import {
  canChange,
  displayName,
  iconKind,
  isAlbum,
  isKnownService,
  isMailMessage,
  listingDate,
  names,
  parentOf,
  renameSelection,
  serviceLabel,
  within,
} from "../../shared/preview/names";

export type { Entry };

export type Mode = "active" | "archive" | "excluded";

export interface ListingProps {
  folder: string;
  entries: Entry[];
  modes: Record<string, string>;
  pins: string[];
  thumbnails: Record<string, string>;
  vaults: Vault[];
  notices: Notices;
  preview: (path: string | null) => void;
  open: (path: string) => void;
  ask: (path: string) => void;
  newFolder: () => void;
  // paths to select once listed (after a paste, a drop or a rename), and the new folder to rename
  waiting: { select: string[]; rename: string | null };
  settle: () => void;
  select: (paths: string[]) => void;
}

// A row's own text: the service label at the second level, else the display name.
export function rowName(entry: Entry): string {
  return names(entry.path).length === 2 && isKnownService(entry.name) ? serviceLabel(entry.name) : displayName(entry.path);
}

export function isPinned(path: string, pins: string[]): boolean {
  return pins.some((pin) => within(path, pin));
}

// What opening a row shows: a mail message's "message.md", else the file itself.
export const previewOf = (entry: Entry) => (isMailMessage(entry.path) ? `${entry.path}/message.md` : entry.path);

const changeable = (entry: Entry) => canChange(entry.path, entry.live);

export function Listing(props: ListingProps) {
  const { folder, entries, modes, pins, thumbnails, vaults, notices, preview, open, ask, waiting, settle, select } = props;
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; row: Entry | null } | null>(null);
  const [moving, setMoving] = useState<{ paths: string[]; copy: boolean } | null>(null);
  const [albumOf, setAlbumOf] = useState<string[] | null>(null);
  const cut = useCutList();
  const box = useRef<HTMLDivElement>(null);
  const inAlbum = isAlbum(folder);
  const dragging = useRowDrag(folder, notices, select);

  // After a reload: keep what is still listed, then take the paths waiting to be selected.
  useEffect(() => {
    const listed = new Set(entries.map((e) => e.path));
    const wanted = waiting.select.filter((p) => listed.has(p));
    if (waiting.rename && listed.has(waiting.rename)) {
      setSelected(new Set([waiting.rename]));
      setAnchor(waiting.rename);
      setRenaming(waiting.rename);
      settle();
    } else if (wanted.length > 0) {
      setSelected(new Set(wanted));
      setAnchor(wanted[0]);
      settle();
    } else setSelected((old) => new Set([...old].filter((p) => listed.has(p))));
    // the waiting paths are read when the entries change
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entries]);

  const chosen = useMemo(() => entries.filter((e) => selected.has(e.path)), [entries, selected]);
  const paths = chosen.map((e) => e.path);
  const allChangeable = chosen.length > 0 && chosen.every(changeable);
  const anyLive = chosen.some((e) => e.live);

  const show = (entry: Entry | null) => {
    if (!entry) return preview(null);
    if (entry.kind === "file" || isMailMessage(entry.path)) preview(previewOf(entry));
    else preview(null);
  };
  const openRow = (entry: Entry) => {
    if (entry.kind === "folder" && !isMailMessage(entry.path)) open(entry.path);
    else preview(previewOf(entry));
  };

  const trash = (items: Entry[]) => {
    if (items.length === 0 || !items.every(changeable)) return;
    void report(files.trashItems(items.map((e) => e.path)), "Moved to the Trash:", notices);
  };
  const setMode = (items: Entry[], mode: Mode) => {
    const word = mode === "archive" ? "Archived" : mode === "excluded" ? "Excluded from AI:" : "Cleared storage mode for";
    void report(files.setMode(items.map((e) => e.path), mode), word, notices);
  };
  const pasteInto = async (target: string, moveCopied: boolean) => {
    if (isAlbum(target)) return;
    const pasted = await paste(target, moveCopied, notices);
    if (target === folder) select(pasted);
  };

  const click = (event: MouseEvent, entry: Entry) => {
    event.stopPropagation();
    if (dragging.justDropped()) return;
    if (event.metaKey || event.ctrlKey) {
      const next = new Set(selected);
      if (next.has(entry.path)) next.delete(entry.path);
      else next.add(entry.path);
      setSelected(next);
      setAnchor(entry.path);
      return;
    }
    if (event.shiftKey && anchor) {
      const from = entries.findIndex((e) => e.path === anchor);
      const to = entries.findIndex((e) => e.path === entry.path);
      if (from >= 0 && to >= 0) {
        setSelected(new Set(entries.slice(Math.min(from, to), Math.max(from, to) + 1).map((e) => e.path)));
        return;
      }
    }
    setSelected(new Set([entry.path]));
    setAnchor(entry.path);
    show(entry);
  };

  const onKey = (event: KeyboardEvent) => {
    if (renaming) return;
    const command = event.metaKey || event.ctrlKey;
    const key = event.key.toLowerCase();
    const one = chosen.length === 1 ? chosen[0] : null;
    const step = (by: number) => {
      if (entries.length === 0) return;
      const at = entries.findIndex((e) => e.path === anchor);
      const next = entries[at < 0 ? (by > 0 ? 0 : entries.length - 1) : Math.max(0, Math.min(entries.length - 1, at + by))];
      setSelected(new Set([next.path]));
      setAnchor(next.path);
      show(next);
    };
    let handled = true;
    if (command && key === "c") void copyItems(paths, false, notices);
    else if (command && key === "x") {
      if (allChangeable) void copyItems(paths, true, notices);
    } else if (command && key === "v") void pasteInto(folder, event.altKey);
    else if (command && key === "a") setSelected(new Set(entries.map((e) => e.path)));
    else if (command && event.shiftKey && key === "n") {
      if (!inAlbum) props.newFolder();
    } else if ((command && event.key === "Backspace") || event.key === "Delete") trash(chosen);
    else if (event.key === "Enter" && one) {
      if (changeable(one)) setRenaming(one.path);
    } else if (((command && key === "o") || (command && event.key === "ArrowDown")) && one) openRow(one);
    else if (event.key === "ArrowDown") step(1);
    else if (event.key === "ArrowUp") step(-1);
    else if (event.key === "Escape") setSelected(new Set());
    else handled = false;
    if (handled) event.preventDefault();
  };

  const rowMenu = (entry: Entry): MenuItem[] => {
    const items = selected.has(entry.path) ? chosen : [entry];
    const one = items.length === 1 ? items[0] : null;
    const all = items.every(changeable);
    const live = items.some((e) => e.live);
    const list = items.map((e) => e.path);
    const out: MenuItem[] = [];
    if (one) {
      out.push({ label: "Open", shortcut: "Ctrl+O", act: () => openRow(one) });
      if (one.kind === "file") {
        out.push({ label: "Ask about this file", act: () => ask(one.path) });
        out.push({ label: "Open in its app", act: () => files.openOriginal(one.path).then((n) => typeof n === "string" && n && notices.toast(n), (r) => notices.error(errorText(r))) });
      }
    }
    out.push({ label: "Show in file manager", act: () => files.reveal(list[0]).catch((r) => notices.error(errorText(r))) }, "separator");
    if (one && !one.live && !isAlbum(one.path)) {
      const exact = pins.includes(one.path);
      out.push({
        label: exact ? "Allow removal from this computer" : "Keep on this computer",
        disabled: !exact && isPinned(one.path, pins),
        act: () => files.keepOnMac(one.path, !exact).then(notices.refresh, (r) => notices.error(errorText(r))),
      });
    }
    out.push({ label: "Add to album…", disabled: live, act: () => setAlbumOf(list) });
    if (inAlbum) {
      out.push({ label: "Remove from album", act: () => files.albumRemove(folder, list).then(notices.refresh, (r) => notices.error(errorText(r))) });
    }
    if (one) out.push({ label: "Rename", shortcut: "Enter", disabled: !changeable(one), act: () => setRenaming(one.path) });
    out.push({ label: "Move…", disabled: !all, act: () => setMoving({ paths: list, copy: false }) });
    out.push({ label: "Copy to…", disabled: live, act: () => setMoving({ paths: list, copy: true }) });
    out.push({ label: "Copy", shortcut: "Ctrl+C", act: () => void copyItems(list, false, notices) });
    out.push({ label: "Cut", shortcut: "Ctrl+X", disabled: !all, act: () => void copyItems(list, true, notices) });
    if (one && one.kind === "folder" && !one.live && !isAlbum(one.path)) out.push({ label: "Paste into folder", act: () => void pasteInto(one.path, false) });
    else out.push({ label: "Paste", shortcut: "Ctrl+V", disabled: inAlbum, act: () => void pasteInto(folder, false) });
    out.push("separator");
    out.push({ label: "Archive", act: () => setMode(items, "archive") });
    out.push({ label: "Exclude from AI", act: () => setMode(items, "excluded") });
    out.push({ label: "Make active", act: () => setMode(items, "active") });
    out.push("separator", { label: "New folder", shortcut: "Ctrl+Shift+N", disabled: inAlbum, act: props.newFolder });
    out.push("separator", { label: "Move to Trash", shortcut: "Delete", disabled: !all, act: () => trash(items) });
    return out;
  };

  const blankMenu: MenuItem[] = [
    { label: "New folder", shortcut: "Ctrl+Shift+N", disabled: inAlbum, act: props.newFolder },
    { label: "Paste", shortcut: "Ctrl+V", disabled: inAlbum, act: () => void pasteInto(folder, false) },
    "separator",
    { label: "Show in file manager", act: () => files.reveal(folder).catch((r) => notices.error(errorText(r))) },
  ];

  const commitRename = (entry: Entry, text: string) => {
    setRenaming(null);
    box.current?.focus();
    if (text.trim() === "" || text === entry.name) return;
    files.renameItem(entry.path, text).then(
      (answered) => {
        if (typeof answered === "string") select([answered]);
        notices.refresh();
      },
      (reason) => notices.error(errorText(reason)),
    );
  };

  // The menus and dialogs stand beside the grid, so their keys and clicks never reach it.
  return (
    <>
      <div
        ref={box}
        tabIndex={0}
        role="grid"
        aria-label="Files"
        aria-multiselectable
        onKeyDown={onKey}
        onClick={() => {
          setSelected(new Set());
        }}
        onContextMenu={(event) => {
          event.preventDefault();
          setSelected(new Set());
          setMenu({ x: event.clientX, y: event.clientY, row: null });
        }}
        className="min-h-full outline-none"
      >
        {/* The selection bar keeps its room while nothing is selected, hidden: showing it on the
            first click must not move the rows under the pointer before the second. */}
        <div
          aria-hidden={chosen.length === 0 || undefined}
          className={`sticky top-0 z-10 flex gap-2 border-b border-line bg-panel px-4 py-2 ${chosen.length > 0 ? "" : "invisible"}`}
          onClick={(e) => e.stopPropagation()}
        >
          <Button size="sm" disabled={chosen.length === 0 || anyLive} onClick={() => setAlbumOf(paths)}>
            Add to album…
          </Button>
          <Button size="sm" disabled={!allChangeable} onClick={() => setMoving({ paths, copy: false })}>
            Move…
          </Button>
          <Button size="sm" disabled={chosen.length === 0 || anyLive} onClick={() => setMoving({ paths, copy: true })}>
            Copy to…
          </Button>
        </div>
        <div role="row" className="grid grid-cols-[1fr_120px_90px] border-b border-line px-4 py-1.5 text-[12px] font-medium text-ink-3">
          <span role="columnheader">Name</span>
          <span role="columnheader">Modified</span>
          <span role="columnheader" className="text-right">
            Size
          </span>
        </div>
        {entries.length === 0 ? (
          <p className="p-8 text-center text-[14px] text-ink-2">
            {inAlbum ? "This album is empty. Add files with Add to album… in Drive." : "This folder is empty. Drop files here, or paste."}
          </p>
        ) : null}
        {entries.map((entry) => {
          const depth = names(entry.path).length;
          const mode = modes[entry.path];
          const isSelected = selected.has(entry.path);
          const target = entry.kind === "folder" && !entry.live && !isAlbum(entry.path);
          return (
            <div
              key={entry.path}
              role="row"
              aria-selected={isSelected}
              data-path={entry.path}
              data-drop-folder={target ? entry.path : undefined}
              onPointerDown={(event) => {
                const items = selected.has(entry.path) ? chosen : [entry];
                if (renaming === null && items.every(changeable)) dragging.press(event, items.map((e) => e.path));
              }}
              onClick={(e) => click(e, entry)}
              onDoubleClick={() => openRow(entry)}
              onContextMenu={(event) => {
                event.preventDefault();
                event.stopPropagation();
                if (!selected.has(entry.path)) {
                  setSelected(new Set([entry.path]));
                  setAnchor(entry.path);
                }
                setMenu({ x: event.clientX, y: event.clientY, row: entry });
              }}
              className={`grid cursor-default grid-cols-[1fr_120px_90px] items-center gap-2 px-4 py-1.5 text-[13.5px] ${isSelected ? "bg-data/10" : "hover:bg-hover"} data-[drop-lit]:bg-data/20 data-[drop-lit]:ring-2 data-[drop-lit]:ring-data ${cut.includes(entry.path) ? "opacity-50" : ""}`}
            >
              <span role="gridcell" className="flex min-w-0 items-center gap-2">
                <RowIcon entry={entry} depth={depth} thumbnail={thumbnails[entry.path]} />
                {renaming === entry.path ? (
                  <RenameField entry={entry} commit={(text) => commitRename(entry, text)} cancel={() => setRenaming(null)} />
                ) : (
                  <span className="truncate text-ink">{rowName(entry)}</span>
                )}
                {isPinned(entry.path, pins) ? <Badge>Kept on this computer</Badge> : null}
                {mode === "archive" ? <Badge>Archive</Badge> : mode === "excluded" ? <Badge>Excluded</Badge> : null}
                {entry.live && (entry.kind === "file" || depth === 3) ? <Badge title="Read live from the service, not kept in your drive">Live</Badge> : null}
                {entry.kind === "folder" && !isMailMessage(entry.path) ? <ChevronRight aria-hidden className="ml-auto size-4 shrink-0 text-ink-3" /> : null}
              </span>
              <span role="gridcell" className="text-ink-3">
                {listingDate(entry.path, entry.modified)}
              </span>
              <span role="gridcell" className="text-right text-ink-3">
                {entry.kind === "file" && entry.size !== undefined ? formatBytes(entry.size) : ""}
              </span>
            </div>
          );
        })}
      </div>
      {menu ? (
        <ContextMenu x={menu.x} y={menu.y} label={menu.row ? rowName(menu.row) : "This folder"} items={menu.row ? rowMenu(menu.row) : blankMenu} close={() => setMenu(null)} />
      ) : null}
      {dragging.drag ? <DragLabel drag={dragging.drag} /> : null}
      {albumOf ? (
        <AlbumDialog
          paths={albumOf}
          folder={inAlbum ? parentOf(folder) : folder}
          close={() => setAlbumOf(null)}
          saved={(album) => {
            notices.refresh();
            open(album);
            notices.toast("Saved to your drive");
          }}
        />
      ) : null}
      {moving ? <MoveDialog paths={moving.paths} copy={moving.copy} vaults={vaults} notices={notices} close={() => setMoving(null)} /> : null}
    </>
  );
}

function Badge({ children, title }: { children: string; title?: string }) {
  return (
    <span title={title} className="shrink-0 rounded-sm bg-fill-strong px-1.5 py-px text-[11.5px] font-medium text-ink-2">
      {children}
    </span>
  );
}

function RowIcon({ entry, depth, thumbnail }: { entry: Entry; depth: number; thumbnail?: string }) {
  if (isAlbum(entry.path)) return <Images aria-hidden className="size-5 shrink-0 text-ink-3" />;
  if (thumbnail) return <img src={thumbnail} alt="" className="size-6 shrink-0 rounded-sm object-cover" />;
  if (depth === 2 && isKnownService(entry.name)) return <ServiceGlyph service={entry.name} size={20} />;
  if (entry.kind === "folder" && !isMailMessage(entry.path)) return <Folder aria-hidden className="size-5 shrink-0 text-ink-3" />;
  return <FileKindGlyph kind={iconKind(entry.path)} size={20} />;
}

function RenameField({ entry, commit, cancel }: { entry: Entry; commit: (text: string) => void; cancel: () => void }) {
  const field = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    const input = field.current;
    if (!input) return;
    input.focus();
    const [from, to] = renameSelection(entry.name, entry.kind === "folder");
    input.setSelectionRange(from, to);
  }, [entry]);
  const finish = (text: string | null) => {
    if (done.current) return;
    done.current = true;
    if (text === null) cancel();
    else commit(text);
  };
  return (
    <input
      ref={field}
      aria-label={`New name for ${entry.name}`}
      defaultValue={entry.name}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(e.currentTarget.value);
        else if (e.key === "Escape") finish(null);
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
      className="h-7 min-w-0 flex-1 rounded-sm border border-data px-1.5 text-[13.5px] outline-none"
    />
  );
}

