// The Drive screen, the whole drive or one vault: for now its area's sentence, and the file
// preview its route can ask for.
import { areas } from "../../app/areas";
import type { ScreenContext, ScreenProps } from "../../app/context";
import { vaultOf } from "../../app/routes";
import { Dialog } from "../../ui/Dialog";
import { EmptyState } from "../../ui/EmptyState";

// Inside a vault the header shows the vault's name (its id when the status has no such vault).
export function driveHeading({ route, status }: ScreenContext): string | null {
  if (route.name !== "drive") return null;
  const vault = vaultOf(route.path);
  if (vault === null) return null;
  return status.vaults.find((v) => v.id === vault)?.name ?? vault;
}

export function DriveScreen({ ctx, title, icon }: ScreenProps) {
  const { route } = ctx;
  if (route.name !== "drive") return null;
  const closePreview = () => ctx.navigate({ name: "drive", path: route.path });
  return (
    <>
      <EmptyState key={route.path} icon={icon} title={title} text={areas.files} />
      <Dialog open={route.preview !== undefined} title="File in Drive" width={760} close={closePreview}>
        <EmptyState title={route.preview?.split("/").pop() ?? ""} text={areas.files} />
      </Dialog>
    </>
  );
}
