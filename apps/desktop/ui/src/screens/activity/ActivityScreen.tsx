// Activity: what AI apps read and what the user changed, page by page and grouped by day,
// with the AI apps' last seven days and a way to revoke an app's access from its entries.
import { Activity as ActivityGlyph, AlertCircle, FileText, User } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { ScreenProps } from "../../shared/frame/context";
import { ai, files, type ActivityFilter, type ActivityPage } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { AppMark } from "../../ui/AppMark";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { Segmented } from "../../ui/Segmented";
import { Spinner } from "../../ui/Spinner";
import { accessState, appName, dayGroups, description, errorLine, openRoute, summaryLine } from "./format";

const pageSize = 30;
const empty: Record<ActivityFilter, string> = {
  all: "No activity yet.",
  ai: "No AI apps have used your drive yet.",
  you: "You haven't changed anything yet.",
};

export function ActivityScreen({ ctx, title }: ScreenProps) {
  const { version, toast, error, refresh } = ctx;
  const [filter, setFilter] = useState<ActivityFilter>("all");
  const [page, setPage] = useState<ActivityPage | null>(null);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);
  const [revoking, setRevoking] = useState<{ id: string; name: string } | null>(null);
  const [revokeBusy, setRevokeBusy] = useState(false);
  const request = useRef(0);

  useEffect(() => {
    const mine = ++request.current;
    setPage(null);
    setFailure(null);
    setLoading(true);
    ai.activityFeed(filter, null, pageSize).then(
      (reply) => {
        if (mine !== request.current) return;
        setPage(reply);
        setLoading(false);
      },
      (reason) => {
        if (mine !== request.current) return;
        setFailure(errorText(reason));
        setLoading(false);
      },
    );
  }, [filter, version, reloads]);

  const more = async () => {
    if (!page?.before || loading) return;
    const mine = request.current;
    setLoading(true);
    setFailure(null);
    try {
      const next = await ai.activityFeed(filter, page.before, pageSize);
      if (mine !== request.current) return;
      setPage({ ...next, events: [...page.events, ...next.events] });
    } catch (reason) {
      if (mine === request.current) setFailure(errorText(reason));
    }
    if (mine === request.current) setLoading(false);
  };

  const openPath = (path: string) =>
    files.details(path).then(
      (item) => ctx.navigate(openRoute(path, item.kind === "folder" ? "folder" : "file")),
      (reason) => error(errorText(reason)),
    );

  const revoke = async () => {
    if (!revoking) return;
    setRevokeBusy(true);
    try {
      await ai.revokeApp(revoking.id);
      toast(`Access revoked for ${revoking.name}.`);
      setRevoking(null);
      refresh();
    } catch (reason) {
      error(errorText(reason));
    }
    setRevokeBusy(false);
  };

  const now = new Date();
  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto flex w-full max-w-[960px] flex-col gap-5 px-6 py-6">
        <div className="flex items-center justify-between">
          <h1 className="text-[20px] font-semibold text-ink">{title}</h1>
          <Button size="sm" disabled={loading} onClick={() => setReloads((n) => n + 1)}>
            Refresh
          </Button>
        </div>
        <p className="text-[14px] text-ink-2">What AI apps read and what you changed in your drive.</p>
        {page ? (
          <section>
            <h2 className="mb-2 text-[13px] font-semibold text-ink-2">Last 7 days</h2>
            {page.summary.length === 0 ? (
              <p className="text-[14px] text-ink-2">No AI requests in the last 7 days.</p>
            ) : (
              <div className="grid grid-cols-1 gap-3 sm:grid-cols-2 lg:grid-cols-3">
                {page.summary.map((one) => (
                  <div key={one.client} className="flex items-center gap-3 rounded-md border border-line bg-panel p-3">
                    <AppMark id={one.client} size={30} />
                    <div className="min-w-0">
                      <div className="truncate text-[14px] font-medium text-ink">{appName(one.client, page.apps)}</div>
                      <div className="text-[13px] text-ink-2">{summaryLine(one.requests, one.files_shared)}</div>
                    </div>
                  </div>
                ))}
              </div>
            )}
            <p className="mt-2 text-[12px] text-ink-3">Files shared counts distinct files recorded by read requests.</p>
          </section>
        ) : null}
        <div aria-label="Show activity from">
          <Segmented<ActivityFilter>
            value={filter}
            options={[
              { value: "all", label: "All" },
              { value: "ai", label: "AI apps" },
              { value: "you", label: "You" },
            ]}
            onChange={setFilter}
          />
        </div>
        <div aria-live="polite" aria-busy={loading} className="flex flex-col gap-4">
          {!page && !failure ? (
            <div className="flex justify-center py-10" aria-label="Loading activity">
              <Spinner />
            </div>
          ) : null}
          {page && page.events.length === 0 ? (
            <div className="flex flex-col items-center gap-2 rounded-md border border-line bg-panel p-10 text-center">
              <ActivityGlyph className="size-7 text-ink-3" aria-hidden />
              <p className="text-[14px] text-ink-2">{empty[filter]}</p>
            </div>
          ) : null}
          {page
            ? dayGroups(page.events, now).map((group, index) => (
                <section key={`${group.title}-${index}`}>
                  <h3 className="mb-2 text-[13px] font-semibold text-ink-2">{group.title}</h3>
                  <ul className="divide-y divide-line rounded-md border border-line bg-panel">
                    {group.events.map((event, at) => {
                      const you = event.actor === "you";
                      const name = you ? "You" : appName(event.client, page.apps);
                      const problem = errorLine(event.error);
                      const state = you ? null : accessState(event.client, page.apps);
                      const when = new Date(event.at);
                      return (
                        <li key={`${event.at}-${at}`} className="flex gap-3 p-3">
                          {you ? (
                            <span className="inline-flex size-8 shrink-0 items-center justify-center rounded-md bg-fill-strong">
                              <User className="size-4 text-ink-2" aria-hidden />
                            </span>
                          ) : (
                            <AppMark id={event.client} name={name} size={32} />
                          )}
                          <div className="min-w-0 flex-1">
                            <div className="text-[14px] font-medium text-ink">{name}</div>
                            <div className="text-[13.5px] text-ink-2">{description(event)}</div>
                            {problem ? (
                              <div className="mt-0.5 flex items-center gap-1 text-[13px] text-deny">
                                <AlertCircle className="size-3.5" aria-hidden /> {problem}
                              </div>
                            ) : null}
                            {event.paths.length ? (
                              <ul aria-label="Files and folders touched" className="mt-1 flex flex-wrap gap-1.5">
                                {event.paths.map((path) => (
                                  <li key={path}>
                                    <button
                                      type="button"
                                      title={path}
                                      className="flex max-w-[320px] items-center gap-1 truncate rounded-sm bg-fill px-1.5 py-0.5 text-[12px] text-data hover:underline"
                                      onClick={() => void openPath(path)}
                                    >
                                      <FileText className="size-3 shrink-0" aria-hidden />
                                      <span className="truncate">{path}</span>
                                    </button>
                                  </li>
                                ))}
                              </ul>
                            ) : null}
                          </div>
                          <div className="flex shrink-0 flex-col items-end gap-1">
                            <time dateTime={event.at} title={when.toLocaleString()} className="text-[12.5px] text-ink-3">
                              {when.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" })}
                            </time>
                            {state === "revoke" ? (
                              <Button size="sm" variant="ghost" aria-label={`Revoke access for ${name}`} onClick={() => setRevoking({ id: event.client, name })}>
                                Revoke access
                              </Button>
                            ) : state === "none" ? (
                              <span className="text-[12.5px] text-ink-3">No access</span>
                            ) : state === "removed" ? (
                              <span className="text-[12.5px] text-ink-3">App removed</span>
                            ) : null}
                          </div>
                        </li>
                      );
                    })}
                  </ul>
                </section>
              ))
            : null}
          {failure ? (
            <p className="text-[14px] text-deny">
              {failure}{" "}
              {!page ? (
                <Button size="sm" onClick={() => setReloads((n) => n + 1)}>
                  Try again
                </Button>
              ) : null}
            </p>
          ) : null}
          {page?.before ? (
            <div className="flex justify-center">
              <Button busy={loading} onClick={() => void more()}>
                Show more
              </Button>
            </div>
          ) : null}
        </div>
      </div>
      <Dialog
        open={revoking !== null}
        title={`Revoke ${revoking?.name ?? "this app"}'s access?`}
        close={() => !revokeBusy && setRevoking(null)}
        footer={<DialogFooter cancel={() => setRevoking(null)} confirm={() => void revoke()} label="Revoke access" variant="danger" busy={revokeBusy} />}
      >
        <p className="text-[14px] text-ink-2">
          This AI app will no longer be able to read your drive. This applies to its next request. You can allow it again in AI access.
        </p>
      </Dialog>
    </div>
  );
}
