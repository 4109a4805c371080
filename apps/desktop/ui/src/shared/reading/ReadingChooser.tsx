// What Pemrik reads: only what the user brings in, or the whole computer in place (with an
// optional photo search). Shared by the first-run screen and the reading dialog.
import { cn } from "../../ui/cn";

export function ReadingChooser({
  wholeComputer,
  setWholeComputer,
  photos,
  setPhotos,
  disabled = false,
}: {
  wholeComputer: boolean;
  setWholeComputer: (value: boolean) => void;
  photos: boolean;
  setPhotos?: (value: boolean) => void;
  disabled?: boolean;
}) {
  const choices = [
    { value: false, title: "A Pemrik folder", text: "Only what you bring in: accounts you connect, exports you import, files you add." },
    {
      value: true,
      title: "My whole computer",
      text: "Pemrik reads your folders where they are. Nothing is copied or moved.",
      more: "Desktop, Documents, Downloads, Pictures, Videos, Music, and any other folder you choose. History and bookmarks from installed browsers: Chrome, Chromium, Brave, Edge and Firefox.",
    },
  ];
  return (
    <div role="radiogroup" aria-label="What Pemrik reads" className="grid w-full max-w-[760px] grid-cols-1 gap-3 text-left min-[640px]:grid-cols-2">
      {choices.map((choice) => (
        <button
          key={choice.title}
          type="button"
          role="radio"
          aria-checked={wholeComputer === choice.value}
          disabled={disabled}
          onClick={() => setWholeComputer(choice.value)}
          className={cn(
            "flex flex-col gap-1 rounded-md border p-4 text-left transition disabled:opacity-50",
            wholeComputer === choice.value ? "border-data bg-data/5 shadow-glow-data" : "border-line-strong bg-panel",
          )}
        >
          <span className="text-[15px] font-semibold text-ink">{choice.title}</span>
          <span className="text-[13px] text-ink-2">{choice.text}</span>
          {choice.more ? <span className="text-[12px] text-ink-3">{choice.more}</span> : null}
        </button>
      ))}
      {wholeComputer && setPhotos ? (
        <label className="flex items-start gap-2 text-[13px] text-ink-2 min-[640px]:col-span-2">
          <input type="checkbox" checked={photos} disabled={disabled} onChange={(e) => setPhotos(e.target.checked)} className="mt-1" />
          <span>
            <span className="font-medium text-ink">Also find photos by what's in them</span> ("the beach photo"). Downloads a 540 MB model once, then
            reads each photo on this computer as it syncs.
          </span>
        </label>
      ) : null}
      {wholeComputer ? (
        <div className="flex flex-col gap-2 text-[12px] text-ink-3 min-[640px]:col-span-2">
          <p>
            <span className="font-medium text-ink-2">Left out by default: </span>
            hidden files and folders (.ssh, .gnupg, .aws, .config, .git), the Trash, node_modules, target, build and cache folders, virtual
            machines, disk images, keyring, password-manager and certificate files, and the Pemrik drive itself. You can edit exclusions in Settings;
            hidden files and the drive itself always stay out.
          </p>
          <p>
            Linked folders stay on this computer and are never uploaded to Cloud. Turning on Cloud
            backs up only your Pemrik drive.
          </p>
          <p>
            Indexing happens on this computer. When you ask a connected AI to answer, only the files it reads are sent to that AI. Other AI apps need
            your permission to see this vault.
          </p>
        </div>
      ) : null}
    </div>
  );
}
