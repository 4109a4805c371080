// Adding a vault (from the sidebar, or from the Connections screen's vault picker, which
// selects the new vault instead of going to it) and editing one (from the Drive screen).
import { useEffect, useRef, useState, type FormEvent } from "react";
import { api, type VaultEdit } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { cn } from "../../ui/cn";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { Field, TextInput } from "../../ui/Field";
import { Switch } from "../../ui/Switch";
import { isVaultIcon, vaultLook, VaultTile, type VaultIcon } from "./vaultLook";

export const iconChoices: { icon: VaultIcon; label: string }[] = [
  { icon: "folder", label: "Folder" },
  { icon: "house", label: "Home" },
  { icon: "heart", label: "Heart" },
  { icon: "graduation", label: "School" },
  { icon: "plane", label: "Travel" },
  { icon: "rocket", label: "Rocket" },
  { icon: "briefcase", label: "Briefcase" },
  { icon: "user", label: "Person" },
];

export function VaultDialog({
  open,
  close,
  ctx,
  vault,
  onCreated,
}: {
  open: boolean;
  close: () => void;
  ctx: { refresh: () => void; toast: (text: string) => void };
  vault?: VaultEdit;
  onCreated?: (id: string) => void;
}) {
  const editing = vault !== undefined;
  const look = vaultLook(vault?.id ?? "");
  const [name, setName] = useState("");
  const [icon, setIcon] = useState<string>("folder");
  const [description, setDescription] = useState("");
  const [isolated, setIsolated] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const nameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (!open) return;
    setName(vault?.name ?? "");
    setIcon(isVaultIcon(vault?.icon) ? vault.icon : editing ? look.icon : "folder");
    setDescription(vault?.description ?? "");
    setIsolated(vault?.isolated ?? false);
    setBusy(false);
    setFailure(null);
    // focus once the dialog is drawn
    queueMicrotask(() => nameInput.current?.focus());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  const blank = name.trim() === "";
  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (blank || busy) return;
    setBusy(true);
    setFailure(null);
    try {
      let created: string | null = null;
      if (editing) {
        await api.updateVault({ id: vault.id, name, icon, description, isolated });
      } else {
        created = await api.createVault(name, icon, description, isolated);
      }
      ctx.refresh();
      ctx.toast(`${editing ? "Updated" : "Added"} ${name.trim()}`);
      setBusy(false);
      close();
      if (created !== null) onCreated?.(created);
    } catch (reason) {
      setFailure(errorText(reason));
      setBusy(false);
    }
  };
  const guardedClose = () => {
    if (!busy) close();
  };

  return (
    <Dialog
      open={open}
      title={editing ? "Edit vault" : "Add a vault"}
      width={480}
      close={guardedClose}
      footer={
        <DialogFooter cancel={guardedClose} form="vault-form" label={editing ? "Save changes" : "Add vault"} busy={busy} disabled={blank} />
      }
    >
      <form
        id="vault-form"
        onSubmit={submit}
        onKeyDown={(event) => {
          if (event.key === "Enter" && event.target instanceof HTMLInputElement) void submit(event);
        }}
        className="flex flex-col gap-4"
      >
        <p className="text-[14px] text-ink-2">A separate space in your drive, like Personal or Work. You choose which AI apps can see it.</p>
        <Field label="Name" htmlFor="vault-name">
          <TextInput
            id="vault-name"
            ref={nameInput}
            value={name}
            maxLength={40}
            placeholder="Work"
            disabled={busy}
            onChange={(e) => setName(e.target.value)}
          />
        </Field>
        <Field label="Icon">
          <div role="radiogroup" aria-label="Icon" className="flex gap-2">
            {iconChoices.map((choice) => (
              <button
                key={choice.icon}
                type="button"
                role="radio"
                aria-checked={icon === choice.icon}
                aria-label={choice.label}
                title={choice.label}
                disabled={busy}
                onClick={() => setIcon(choice.icon)}
                className={cn("rounded-[9px] p-[3px]", icon === choice.icon ? "shadow-glow-data" : "hover:bg-fill-strong")}
              >
                <VaultTile size={28} accent={look.accent} icon={choice.icon} />
              </button>
            ))}
          </div>
        </Field>
        <Field label="Description (optional)" htmlFor="vault-description">
          <TextInput
            id="vault-description"
            value={description}
            maxLength={80}
            placeholder="What goes in this vault"
            disabled={busy}
            onChange={(e) => setDescription(e.target.value)}
          />
        </Field>
        <div className="flex items-start justify-between gap-4">
          <div>
            <div className="text-[14px] font-medium text-ink">Keep separate from everyday searches</div>
            <div className="text-[12.5px] text-ink-3">Ask searches it only when you include it. AI apps still follow their own permissions.</div>
          </div>
          <Switch on={isolated} label="Keep separate from everyday searches" disabled={busy} onChange={setIsolated} />
        </div>
        {failure ? (
          <p role="alert" className="text-[13px] text-deny">
            {failure}
          </p>
        ) : null}
      </form>
    </Dialog>
  );
}
