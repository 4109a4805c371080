// The vault a connection goes to, chosen in the connect wizard and the move dialog: one button
// per vault but the about-me vault, and "New vault…", whose new vault is chosen here rather
// than opened. `adding` tells the dialog around it while the new-vault dialog is open.
import { useEffect, useState } from "react";
import { api, type VaultDetail } from "../../bridge/commands";
import { NewVaultDialog, VaultMark } from "../../shared/vaults/NewVault";
import { Button } from "../../ui/Button";
import { cn } from "../../ui/cn";

export function VaultPicker({
  vaults,
  chosen,
  choose,
  adding,
  shell,
}: {
  vaults: { id: string; name: string }[];
  chosen: string;
  choose: (id: string) => void;
  adding: (open: boolean) => void;
  shell: { refresh: () => void; toast: (text: string) => void };
}) {
  const [open, setOpen] = useState(false);
  const [details, setDetails] = useState<VaultDetail[]>([]);
  useEffect(() => {
    // Chosen icons only; without them each vault shows its usual look.
    api.vaultDetails().then(setDetails, () => setDetails([]));
  }, [vaults]);
  const shown = vaults.filter((vault) => vault.id !== "persona");
  const opened = (on: boolean) => {
    setOpen(on);
    adding(on);
  };

  return (
    <div className="flex flex-col gap-2 text-[14px]">
      {shown.length === 0 ? <p className="text-ink-2">Make a vault for it first, such as Personal or Work.</p> : null}
      <div className="flex flex-wrap gap-2">
        {shown.map((vault) => (
          <button
            key={vault.id}
            type="button"
            aria-pressed={vault.id === chosen}
            onClick={() => choose(vault.id)}
            className={cn(
              "flex items-center gap-2 rounded-sm border px-3 py-2 text-ink",
              vault.id === chosen ? "border-ink bg-fill-strong font-medium" : "border-line-strong hover:bg-hover",
            )}
          >
            <VaultMark id={vault.id} icon={details.find((one) => one.id === vault.id)?.icon} />
            {vault.name}
          </button>
        ))}
        <Button onClick={() => opened(true)}>New vault…</Button>
      </div>
      <NewVaultDialog open={open} close={() => opened(false)} ctx={shell} created={choose} />
    </div>
  );
}
