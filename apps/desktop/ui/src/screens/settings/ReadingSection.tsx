// "What Pemrik reads": whether Pemrik reads the whole computer in place, the folders it reads,
// scanning them again, and the names it leaves out. Polls the reading status while shown.
import { FolderOpen } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { ProgressCardView, progressCard } from "../../shared/reading/ProgressCard";
import { countText } from "../../shared/preview/names";
import { connections, files, reading, type ReadingStatus } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Switch } from "../../ui/Switch";

export const readingPollMs = 2000;
export const wholeComputerLabel = "Read my whole computer";

// The exclusions as saved: one per line, trimmed, blank lines dropped.
export const exclusionsOf = (text: string) =>
  text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");

type Folder = ReadingStatus["folders"][number];

// "1,204 files · 3.5 MB · Last scan …", or what a browser's row says.
export function folderLine(folder: Folder): string {
  if (folder.link.kind === "browser") return "History and bookmarks read live";
  const scanned = folder.last_scan === null ? "Waiting for first scan" : `Last scan ${new Date(folder.last_scan * 1000).toLocaleString()}`;
  return `${countText(folder.files, "file")} · ${(folder.bytes / 1024 / 1024).toFixed(1)} MB · ${scanned}`;
}

export const unreadLine = (errors: number) =>
  errors === 1 ? "1 file or folder could not be read" : `${countText(errors, "file")} or folders could not be read`;

export function ReadingSection({ ctx }: { ctx: ScreenContext }) {
  const [status, setStatus] = useState<ReadingStatus | null>(null);
  const [edited, setEdited] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [details, setDetails] = useState(false);
  const { version, error, refresh } = ctx;

  const load = useCallback(async () => {
    try {
      setStatus(await reading.status());
    } catch (reason) {
      error(errorText(reason));
    }
  }, [error]);

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), readingPollMs);
    return () => clearInterval(timer);
  }, [load, version]);

  const act = async (work: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await work();
      await load();
      refresh();
    } catch (reason) {
      error(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  const on = status?.settings.whole_computer ?? false;
  const running = status?.progress.running ?? false;
  const card = progressCard(status, true);
  const errors = status?.progress.errors ?? 0;
  return (
    <section aria-labelledby="reading" className="flex flex-col gap-3 rounded-md bg-panel p-4 shadow-raise">
      <h2 id="reading" className="flex items-center gap-2 text-[15px] font-semibold text-ink">
        <FolderOpen aria-hidden className="size-4 text-ink-3" />
        What Pemrik reads
      </h2>
      {status === null ? (
        <p className="text-[13px] text-ink-3">Loading…</p>
      ) : (
        <>
          <div className="flex items-center justify-between text-[13px] text-ink">
            {/* one label, whatever the switch's position: the switch itself shows the mode */}
            <span>{wholeComputerLabel}</span>
            <Switch on={on} label={wholeComputerLabel} disabled={busy} onChange={(next) => void act(() => reading.mode(next, next))} />
          </div>
          {!details && running && card ? <ProgressCardView card={card} onClick={() => setDetails(true)} /> : null}
          <div>
            <Button size="sm" variant="ghost" onClick={() => setDetails((d) => !d)}>
              {details ? "Hide details" : "Show details"}
            </Button>
          </div>
          {details ? (
            <div className="flex flex-col gap-2 text-[13px] text-ink-2">
              <p>
                Reads folders where they are and makes photos findable by what's in them (photo search, which you can switch off in Features). Turning
                this off unlinks the folders; nothing on your computer is changed. Your Pemrik drive still holds imports, chats and notes.
              </p>
              <p>
                Linked folders are never uploaded to Cloud. Indexing stays on this computer. A connected AI receives only what it reads when you ask it
                a question. Allow other AI apps access per vault in AI access.
              </p>
              {on ? (
                <>
                  {status.folders.map((folder) => (
                    <div key={`${folder.link.kind}:${folder.link.name}`} className="flex items-center gap-3">
                      <span className="flex min-w-0 flex-1 flex-col">
                        <span className="truncate text-ink">{folder.link.browser ?? folder.link.name}</span>
                        <span className="selectable truncate text-[12px] text-ink-3">{folder.link.path}</span>
                        <span className="text-[12px] text-ink-3">{folderLine(folder)}</span>
                      </span>
                      <Button
                        size="sm"
                        disabled={busy}
                        onClick={() =>
                          void act(async () => {
                            const place = folder.link.kind === "folder" ? "local" : (folder.link.browser ?? folder.link.name);
                            await connections.unlink(`/computer/${place}/${folder.link.name}`);
                            await reading.scan();
                          })
                        }
                      >
                        Remove
                      </Button>
                    </div>
                  ))}
                  <div className="flex gap-2">
                    <Button
                      size="sm"
                      disabled={busy}
                      onClick={() =>
                        void act(async () => {
                          const chosen = await files.pickFolder();
                          if (!chosen) return;
                          await connections.linkFolder(chosen, "computer");
                          await reading.scan();
                        })
                      }
                    >
                      Add folder…
                    </Button>
                    <Button size="sm" disabled={busy || running} onClick={() => void act(() => reading.scan())}>
                      Scan now
                    </Button>
                  </div>
                  {running && card ? (
                    <ProgressCardView card={card} onClick={() => undefined} />
                  ) : (
                    <p className="text-ink-3">
                      {status.photos_searchable ? `${countText(Number(status.photos_searchable), "photo")} can be found by what's in them. ` : ""}
                      Folders are checked every 15 minutes while Pemrik is open.
                    </p>
                  )}
                  {errors > 0 ? <p className="text-deny">{unreadLine(errors)}</p> : null}
                </>
              ) : null}
              <label htmlFor="reading-exclusions" className="font-medium text-ink">
                Left out of linked folders
              </label>
              <p className="text-[12px] text-ink-3">
                One folder name, path or file pattern per line (for example *.kdbx). Hidden files and folders, the Trash, app bundles and the Pemrik
                drive itself always stay out.
              </p>
              <textarea
                id="reading-exclusions"
                rows={6}
                className="rounded-sm border border-line-strong p-2 font-mono text-[12px]"
                value={edited ?? status.settings.exclusions.join("\n")}
                onChange={(e) => setEdited(e.target.value)}
              />
              <div>
                <Button
                  size="sm"
                  disabled={busy || edited === null}
                  onClick={() =>
                    void act(async () => {
                      await reading.exclusions(exclusionsOf(edited ?? ""));
                      setEdited(null);
                    })
                  }
                >
                  Save exclusions
                </Button>
              </div>
            </div>
          ) : null}
        </>
      )}
    </section>
  );
}
