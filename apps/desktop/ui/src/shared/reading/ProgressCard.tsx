// The background-progress card of the sidebar and of the reading panel of Settings.
import type { ReadingStatus } from "../../bridge/commands";
import { cn } from "../../ui/cn";
import { grouped } from "../sizes";

export interface ProgressCard {
  title: string;
  detail: string;
  share: number | null;
  // Work that ended in a failure: no progress bar.
  failed?: boolean;
}

const megabytes = (bytes: number) => `${grouped(bytes / 1024 / 1024)} MB`;

// What the background-progress card says for a reading status, or none when it is not shown.
// `always` is for the reading panel of Settings, which shows the card whenever work runs.
export function progressCard(status: ReadingStatus | null, always = false): ProgressCard | null {
  const progress = status?.progress;
  const model = progress?.running ? progress.model : null;
  if (model) {
    return {
      title: "Getting photo search ready",
      detail: `Downloading the model: ${megabytes(model.done)} of ${megabytes(model.total)}`,
      share: model.total > 0 ? model.done / model.total : null,
    };
  }
  const photoSearch = status?.photo_search;
  if (photoSearch?.on && photoSearch.model === "failed") {
    return { title: "Photo search isn't ready", detail: `Its model couldn't be downloaded: ${photoSearch.failure ?? "no reason given"}`, share: null, failed: true };
  }
  if (!progress?.running) return null;
  if (progress.photos_total > 0) {
    return {
      title: "Preparing photos for search",
      detail: `${grouped(progress.photos_done)} of ${grouped(progress.photos_total)} photos`,
      share: progress.photos_done / progress.photos_total,
    };
  }
  if (!always) return null;
  return {
    title: "Checking your computer for new photos",
    detail: "Recordings and scans too",
    share: progress.total > 0 ? progress.done / progress.total : null,
  };
}

export function ProgressCardView({ card, onClick }: { card: ProgressCard; onClick: () => void }) {
  const percent = card.share === null ? null : Math.floor(card.share * 100);
  return (
    <button type="button" title="See what Pemrik reads" onClick={onClick} className="w-full rounded-md bg-panel p-3 text-left shadow-raise">
      <div className="flex items-baseline justify-between gap-2">
        <span className="truncate text-[12px] font-medium text-ink">{card.title}</span>
        {percent !== null ? <span className="text-[12px] tabular-nums text-ink-3">{percent}%</span> : null}
      </div>
      {card.failed ? null : (
      <div className="mt-2 h-1.5 overflow-hidden rounded-full bg-fill-strong">
        {card.share === null ? (
          <div className="h-full w-1/3 animate-pulse rounded-full bg-data" />
        ) : (
          <div
            data-testid="progress-bar"
            className="h-full rounded-full bg-data transition-[width] duration-500"
            style={{ width: `${Math.max(2, Math.round(card.share * 100))}%` }}
          />
        )}
      </div>
      )}
      <div className={cn("mt-1.5 text-[11.5px]", card.failed ? "text-deny" : "truncate text-ink-3")}>{card.detail}</div>
    </button>
  );
}
