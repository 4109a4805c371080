// Reading the whole computer in place: the dialog the sidebar's card opens. Its choices
// come with the first-run screen; until then it says so.
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { words } from "./platform";

export function ReadingDialog({ open, close }: { open: boolean; close: () => void }) {
  return (
    <Dialog open={open} title={`Sync your whole ${words.Mac}`} close={close} footer={<Button onClick={close}>Close</Button>}>
      <p className="text-[14px] text-ink-2">Not in this build of Pemrik yet: files, photos and storage.</p>
    </Dialog>
  );
}
