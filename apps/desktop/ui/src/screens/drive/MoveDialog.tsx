// "Move…" and "Copy to…": a tree of the vaults and their folders to choose a destination,
// then `move_items` or `copy_items`. Items that fail stay listed in the dialog, which then
// only closes.
import { ChevronDown, ChevronRight, Folder } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { grouped } from "../../shared/sizes";
import { files, type Entry, type Vault } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Spinner } from "../../ui/Spinner";
import { canLandIn, type Notices } from "./moving";
import { lastName, within } from "../../shared/preview/names";

type Children = { state: "loading" } | { state: "failed"; sentence: string } | { state: "ready"; folders: Entry[] };

function Node({
  path,
  name,
  depth,
  items,
  copy,
  chosen,
  choose,
}: {
  path: string;
  name: string;
  depth: number;
  items: string[];
  copy: boolean;
  chosen: string | null;
  choose: (path: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const [children, setChildren] = useState<Children>({ state: "loading" });
  const blocked = items.some((p) => within(path, p));
  const load = () => {
    setChildren({ state: "loading" });
    files.list(path).then(
      (entries) => setChildren({ state: "ready", folders: entries.filter((e) => e.kind === "folder" && !e.live) }),
      (reason) => setChildren({ state: "failed", sentence: errorText(reason) }),
    );
  };
  const toggle = () => {
    if (!open) load();
    setOpen(!open);
  };
  const usable = canLandIn(path, items, copy);
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <li>
      <div className="flex items-center gap-1" style={{ paddingLeft: depth * 16 }}>
        <button
          type="button"
          aria-label={`${open ? "Collapse" : "Expand"} ${name}`}
          disabled={blocked}
          onClick={toggle}
          className="grid size-6 place-items-center rounded-sm text-ink-3 hover:bg-fill-strong disabled:opacity-30"
        >
          <Chevron aria-hidden className="size-4" />
        </button>
        <button
          type="button"
          disabled={!usable}
          aria-pressed={chosen === path}
          onClick={() => choose(path)}
          className={`flex min-w-0 flex-1 items-center gap-2 rounded-sm px-2 py-1 text-left text-[13.5px] disabled:opacity-40 ${chosen === path ? "bg-data/10 text-data" : "hover:bg-hover"}`}
        >
          <Folder aria-hidden className="size-4 shrink-0" />
          <span className="truncate">{name}</span>
        </button>
      </div>
      {open ? (
        children.state === "loading" ? (
          <div style={{ paddingLeft: depth * 16 + 32 }}>
            <Spinner className="size-4" />
          </div>
        ) : children.state === "failed" ? (
          <div className="flex items-center gap-2 text-[13px] text-deny" style={{ paddingLeft: depth * 16 + 32 }}>
            {children.sentence}
            <Button size="sm" variant="text" onClick={load}>
              Try again
            </Button>
          </div>
        ) : children.folders.length === 0 ? (
          <p className="text-[13px] text-ink-3" style={{ paddingLeft: depth * 16 + 32 }}>
            No folders
          </p>
        ) : (
          <ul>
            {children.folders.map((folder) => (
              <Node key={folder.path} path={folder.path} name={folder.name} depth={depth + 1} items={items} copy={copy} chosen={chosen} choose={choose} />
            ))}
          </ul>
        )
      ) : null}
    </li>
  );
}

export function MoveDialog({
  paths,
  copy: startCopy,
  vaults,
  close,
  notices,
}: {
  paths: string[];
  copy: boolean;
  vaults: Vault[];
  close: () => void;
  notices: Notices;
}) {
  const [copy, setCopy] = useState(startCopy);
  const [items, setItems] = useState(paths);
  const [chosen, setChosen] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [failures, setFailures] = useState<string[]>([]);
  const box = useRef<HTMLDivElement>(null);
  const opener = useRef<Element | null>(null);

  useEffect(() => {
    opener.current = document.activeElement;
    box.current?.querySelector<HTMLButtonElement>("[data-cancel]")?.focus();
    return () => (opener.current as HTMLElement | null)?.focus?.();
  }, []);

  const valid = chosen !== null && items.length > 0 && canLandIn(chosen, items, copy);
  const confirm = async () => {
    if (!valid || chosen === null) return;
    setBusy(true);
    try {
      const reply = await (copy ? files.copyItems(items, chosen) : files.moveItems(items, chosen));
      const done = reply.paths;
      const errors = reply.errors;
      if (done.length > 0) notices.toast(`${copy ? "Copied" : "Moved"} ${grouped(done.length)} ${done.length === 1 ? "item" : "items"}`);
      notices.refresh();
      if (errors.length > 0) {
        setFailures(errors);
        setItems([]);
      } else close();
    } catch (reason) {
      setFailures([errorText(reason)]);
    } finally {
      setBusy(false);
    }
  };

  // Tab stays inside the dialog; its keys and right clicks stay away from the listing.
  const onKeyDown = (event: React.KeyboardEvent) => {
    event.stopPropagation();
    if (event.key !== "Tab" || !box.current) return;
    const stops = [...box.current.querySelectorAll<HTMLElement>("button:not([disabled]), input:not([disabled])")];
    if (stops.length === 0) return;
    const at = stops.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at === stops.length - 1 ? 0 : at + 1;
    stops[next].focus();
    event.preventDefault();
  };

  const done = failures.length > 0 && items.length === 0;
  return (
    <Dialog
      open
      title={copy ? "Copy to folder" : "Move to folder"}
      close={() => !busy && close()}
      footer={
        <>
          <Button data-cancel onClick={close} disabled={busy}>
            {done ? "Close" : "Cancel"}
          </Button>
          <Button variant="primary" busy={busy} disabled={!valid} onClick={confirm}>
            {copy ? "Copy here" : "Move here"}
          </Button>
        </>
      }
    >
      <div ref={box} onKeyDown={onKeyDown} onContextMenu={(e) => e.stopPropagation()} className="flex flex-col gap-3">
        <p className="text-[14px] text-ink-2">{paths.length === 1 ? lastName(paths[0]) : `${grouped(paths.length)} items`}</p>
        <label className="flex items-center gap-2 text-[13.5px]">
          <input type="checkbox" checked={copy} disabled={busy || done} onChange={(e) => setCopy(e.target.checked)} />
          Keep the originals (copy)
        </label>
        <ul aria-label="Destination folders" className="max-h-[320px] overflow-auto rounded-md border border-line p-1">
          {vaults.map((vault) => (
            <Node key={vault.id} path={`/${vault.id}`} name={vault.name} depth={0} items={items.length > 0 ? items : paths} copy={copy} chosen={chosen} choose={setChosen} />
          ))}
        </ul>
        <p className="text-[13px] text-ink-3">{chosen ?? "Choose a folder or vault."}</p>
        {failures.length > 0 ? (
          <div role="alert" className="text-[13px] whitespace-pre-line text-deny">
            {failures.join("\n")}
          </div>
        ) : null}
      </div>
    </Dialog>
  );
}
