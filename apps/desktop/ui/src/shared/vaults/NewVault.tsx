// For screens that choose a vault in place (the Connections screen's vault picker): the
// add-a-vault dialog handing the new vault's id back instead of opening it, and a vault's
// tile by its id and chosen icon.
import { VaultDialog } from "./VaultDialog";
import { vaultLook, VaultTile } from "./vaultLook";

export function NewVaultDialog({
  open,
  close,
  ctx,
  created,
}: {
  open: boolean;
  close: () => void;
  ctx: { refresh: () => void; toast: (text: string) => void };
  created: (id: string) => void;
}) {
  return <VaultDialog open={open} close={close} ctx={ctx} onCreated={created} />;
}

export function VaultMark({ id, icon, size = 20 }: { id: string; icon?: string | null; size?: number }) {
  const look = vaultLook(id);
  return <VaultTile size={size} accent={look.accent} icon={icon ?? look.icon} />;
}
