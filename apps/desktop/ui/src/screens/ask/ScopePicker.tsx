// The "Search in" button of the Ask screen and its popover: which vaults an answer may
// search (the Persona vault always, and never none of the others) and whether archived
// folders count too.
import { Lock } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { Vault } from "../../bridge/commands";
import { Switch } from "../../ui/Switch";

// The scope after ticking or unticking one vault: Persona stays, and the last other vault
// can't be unticked.
export function toggledScope(scope: string[], id: string): string[] {
  if (id === "persona") return scope;
  if (!scope.includes(id)) return [...scope, id];
  const rest = scope.filter((v) => v !== id);
  return rest.some((v) => v !== "persona") ? rest : scope;
}

export function scopeLabel(vaults: Vault[], scope: string[], archive: boolean): string {
  const names = vaults.filter((v) => scope.includes(v.id)).map((v) => v.name);
  return `Search in ${names.length ? names.join(", ") : "a vault"}${archive ? " + archive" : ""}`;
}

export function ScopePicker({ vaults, scope, setScope, archive, setArchive }: {
  vaults: Vault[];
  scope: string[];
  setScope: (scope: string[]) => void;
  archive: boolean;
  setArchive: (on: boolean) => void;
}) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => box.current && !box.current.contains(e.target as Node) && setOpen(false);
    const key = (e: KeyboardEvent) => e.key === "Escape" && setOpen(false);
    document.addEventListener("mousedown", away);
    document.addEventListener("keydown", key);
    return () => {
      document.removeEventListener("mousedown", away);
      document.removeEventListener("keydown", key);
    };
  }, [open]);
  return (
    <div ref={box} className="relative ml-auto">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)} className="rounded-md px-2 py-1 text-sm hover:bg-hover">
        {scopeLabel(vaults, scope, archive)}
      </button>
      {open && (
        <div role="dialog" aria-label="Vaults to search" className="absolute right-0 z-10 mt-1 w-80 rounded-lg border border-line bg-panel p-3 shadow-raise">
          <h3 className="mb-2 text-sm font-semibold">Search in</h3>
          <ul className="flex flex-col gap-1">
            {vaults.map((vault) => {
              const ticked = vault.id === "persona" || scope.includes(vault.id);
              return (
                <li key={vault.id}>
                  <label className="flex items-center gap-2 text-sm">
                    <input type="checkbox" checked={ticked} disabled={vault.id === "persona"}
                      onChange={() => setScope(toggledScope(scope, vault.id))} />
                    <span>{vault.name}</span>
                    {vault.isolated && (
                      <span className="inline-flex items-center gap-1 text-xs text-ink-3"><Lock className="size-3" /> Kept separate</span>
                    )}
                    {vault.id === "persona" && <span className="text-xs text-ink-3">Always included: who you are</span>}
                  </label>
                </li>
              );
            })}
          </ul>
          <p className="mt-2 text-xs text-ink-3">Your Persona is always read; choose the other vaults to search.</p>
          <div className="mt-2 flex items-center justify-between text-sm">
            Also search archive
            <Switch on={archive} onChange={setArchive} label="Also search archive" />
          </div>
          <p className="mt-1 text-xs text-ink-3">Items excluded from AI are never searched.</p>
        </div>
      )}
    </div>
  );
}
