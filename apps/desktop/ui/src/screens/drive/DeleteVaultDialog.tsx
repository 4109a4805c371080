// Deleting a vault, opened from its page in the Drive screen: says what goes (files, size,
// the accounts that sync into it), asks for the vault's name when it holds files, and on
// success returns to the top of the drive.
import { useEffect, useState } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { formatBytes, grouped } from "../../shared/sizes";
import { ai, connections, type Connection } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { Field, TextInput } from "../../ui/Field";

type Account = Pick<Connection, "provider" | "account">;

export function deleteVaultText(name: string, files: number, bytes: number): string {
  const held = files > 0 ? `Everything in ${name} is deleted from this computer: ${grouped(files)} file${files === 1 ? "" : "s"} (${formatBytes(bytes)}). This can't be undone.` : `${name} is empty.`;
  return `${held} AI apps that could see it lose that access.`;
}

export function DeleteVaultDialog({ vault, close, ctx }: { vault: { id: string; name: string; files: number; bytes: number } | null; close: () => void; ctx: ScreenContext }) {
  const [accounts, setAccounts] = useState<Account[]>([]);
  const [typed, setTyped] = useState("");
  const [busy, setBusy] = useState(false);
  const id = vault?.id ?? null;

  useEffect(() => {
    if (id === null) return;
    setTyped("");
    setBusy(false);
    setAccounts([]);
    let live = true;
    connections.googleStatus().then(
      (reply) => {
        if (live) setAccounts(reply.connections.filter((c) => c.vault === id));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [id]);

  if (vault === null) return null;
  const needsTyping = vault.files > 0;
  const ready = !needsTyping || typed.trim() === vault.name;
  const guardedClose = () => {
    if (!busy) close();
  };
  const confirm = async () => {
    if (!ready || busy) return;
    setBusy(true);
    try {
      await ai.deleteVault(vault.id);
      close();
      ctx.navigate({ name: "drive", path: "/" });
      ctx.refresh();
      ctx.toast(`Deleted ${vault.name}`);
    } catch (reason) {
      ctx.error(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog
      open
      title={`Delete ${vault.name}?`}
      width={480}
      close={guardedClose}
      footer={<DialogFooter cancel={guardedClose} confirm={() => void confirm()} label={busy ? "Deleting…" : "Delete vault"} variant="danger" busy={busy} disabled={!ready} />}
    >
      <div className="flex flex-col gap-4">
        <p className="text-[14px] text-ink-2">{deleteVaultText(vault.name, vault.files, vault.bytes)}</p>
        {accounts.length > 0 ? (
          <div className="text-[14px] text-ink-2">
            <p>These accounts sync into it and will be disconnected:</p>
            <ul className="mt-1 list-disc pl-5">
              {accounts.map((a) => (
                <li key={`${a.provider}:${a.account}`}>
                  {a.account} ({a.provider})
                </li>
              ))}
            </ul>
          </div>
        ) : null}
        {needsTyping ? (
          <Field label={`Type ${vault.name} to confirm`} htmlFor="delete-vault-name">
            <TextInput
              id="delete-vault-name"
              value={typed}
              placeholder={vault.name}
              disabled={busy}
              onChange={(e) => setTyped(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") void confirm();
              }}
            />
          </Field>
        ) : null}
      </div>
    </Dialog>
  );
}
