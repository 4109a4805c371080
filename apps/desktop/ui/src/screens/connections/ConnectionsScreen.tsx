// Connections: every connected account with its size, state and last problem, and what can
// be done with it (sync now, pause, move, reconnect, disconnect, read live), the browsers and
// folders read in place, and the catalogue of sources; connecting goes through the wizard.
import { MoreHorizontal, Plug } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import type { ScreenProps } from "../../shared/frame/context";
import { connections, reading, type LinkInfo, type ReadingStatus } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { Spinner } from "../../ui/Spinner";
import { Switch } from "../../ui/Switch";
import { ConnectWizard } from "./ConnectWizard";
import {
  addedLine,
  allowsSeveral,
  connectionKey,
  folderLinks,
  groups,
  isSyncing,
  matches,
  opens,
  placesCount,
  progressLine,
  providerName,
  providerRows,
  readingPoll,
  servicesLine,
  stateWord,
  storedLine,
  syncedLine,
  type Connection,
  type ConnectionDetails,
  type Connector,
  type GoogleStatus,
  type Progress,
} from "./format";
import { VaultPicker } from "./VaultPicker";
import { rowChoice, type Choice } from "./wizard";


type Wizard = { first: Choice | null } | null;

export function ConnectionsScreen({ ctx, title }: ScreenProps) {
  const { version, toast, error, refresh, status: drive } = ctx;
  const [catalogue, setCatalogue] = useState<Connector[] | null>(null);
  const [status, setStatus] = useState<GoogleStatus | null>(null);
  const [details, setDetails] = useState<ConnectionDetails[]>([]);
  const [links, setLinks] = useState<LinkInfo[]>([]);
  const [browsers, setBrowsers] = useState<[string, string][]>([]);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [syncing, setSyncing] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [wizard, setWizard] = useState<Wizard>(null);
  const [reloads, setReloads] = useState(0);
  const [whole, setWhole] = useState<ReadingStatus | null>(null);
  const reload = useCallback(() => setReloads((n) => n + 1), []);

  useEffect(() => {
    connections.connectors().then(setCatalogue, (reason) => error(errorText(reason)));
    connections.googleStatus().then(setStatus, (reason) => error(errorText(reason)));
    connections.connectionDetails().then(setDetails, (reason) => error(errorText(reason)));
    connections.links().then(setLinks, () => setLinks([]));
    connections.installedBrowsers().then(setBrowsers, () => setBrowsers([]));
  }, [version, reloads, error]);

  useEffect(() => {
    const progressed = connections.syncProgress(setProgress);
    const finished = connections.syncDone(() => {
      setProgress(null);
      reload();
    });
    return () => {
      void progressed.then((off) => off());
      void finished.then((off) => off());
    };
  }, [reload]);

  // The whole-computer mode's folders stay off the links panel; its scan may add some.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let live = true;
    const ask = () =>
      reading.status().then(
        (answer) => {
          if (!live) return;
          setWhole(answer);
          timer = setTimeout(ask, readingPoll(answer.progress.running));
        },
        () => {
          if (live) timer = setTimeout(ask, readingPoll(false));
        },
      );
    void ask();
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, []);

  const linkedin = status?.linkedin ?? "live";
  const shown = (catalogue ?? []).filter((row) => matches(row, query));
  const searching = query.trim() !== "";
  const accounts = status?.connections ?? [];

  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto flex w-full max-w-[960px] flex-col gap-5 px-6 py-6">
        <div className="flex items-center justify-between">
          <h1 className="text-[20px] font-semibold text-ink">{title}</h1>
          <Button variant="primary" size="sm" disabled={!catalogue || !status} onClick={() => setWizard({ first: null })}>
            Connect an account
          </Button>
        </div>
        <div>
          <h2 className="text-[17px] font-semibold text-ink">Connect your digital life.</h2>
          <p className="text-[14px] text-ink-2">
            Bring in your history from {catalogue ? placesCount(catalogue, linkedin) : "dozens of"} places. Keep a copy or search supported services live.
          </p>
        </div>
        <input
          aria-label="Find a connector"
          placeholder="Find a connector…"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          className="h-9 rounded-sm border border-line-strong bg-panel px-3 text-[14px]"
        />
        {!searching ? (
          <>
            <LinksPanel links={links} whole={whole} browsers={browsers} open={(first) => setWizard({ first })} toast={toast} error={error} changed={() => { reload(); refresh(); }} />
            <section className="flex flex-col gap-2">
              <h2 className="text-[15px] font-semibold text-ink">Live sync</h2>
              <p className="text-[13px] text-ink-2">
                Sign in once. Gmail and Drive are searched where they are, with nothing downloaded; what Pemrik copies is kept up to date every 15 minutes while it's open. Each account signs in separately, read-only.
              </p>
              {progress ? (
                <div className="flex items-center gap-2 rounded-md bg-fill-strong px-3 py-2 text-[13px] text-ink" aria-live="polite">
                  <Spinner /> {progressLine(progress)}
                </div>
              ) : null}
              {accounts.map((connection) => (
                <ConnectionLine
                  key={connectionKey(connection)}
                  connection={connection}
                  details={details.find((one) => one.key === connectionKey(connection))}
                  vaultName={drive.vaults.find((vault) => vault.id === connection.vault)?.name ?? connection.vault}
                  vaults={drive.vaults}
                  syncing={isSyncing(connection, syncing, progress)}
                  linkedin={linkedin}
                  setSyncing={setSyncing}
                  reconnect={() => setWizard({ first: { kind: "provider", provider: connection.provider as never, reconnect: connection } })}
                  toast={toast}
                  error={error}
                  changed={() => {
                    reload();
                    refresh();
                  }}
                />
              ))}
              {providerRows(accounts, linkedin).map((row) => (
                <div key={row.provider} className="flex items-center justify-between rounded-md border border-line bg-panel px-3 py-2">
                  <div>
                    <div className="text-[14px] font-medium text-ink">{row.title}</div>
                    <div className="text-[13px] text-ink-2">{row.text}</div>
                  </div>
                  <Button size="sm" onClick={() => setWizard({ first: { kind: "provider", provider: row.provider } })}>
                    {row.action}
                  </Button>
                </div>
              ))}
            </section>
          </>
        ) : null}
        {groups.map(([category, heading]) => {
          const rows = shown.filter((row) => row.category === category);
          if (rows.length === 0) return null;
          return (
            <section key={category} className="flex flex-col gap-2">
              <h2 className="text-[15px] font-semibold text-ink">{heading}</h2>
              <div className="grid grid-cols-3 gap-3">
                {rows.map((row) => (
                  <CatalogueCard key={row.id} row={row} linkedin={linkedin} open={(first) => setWizard({ first })} />
                ))}
              </div>
            </section>
          );
        })}
        {catalogue && shown.length === 0 ? <p className="text-[14px] text-ink-2">Nothing called “{query}” yet.</p> : null}
      </div>
      {wizard ? (
        <ConnectWizard
          first={wizard.first}
          catalogue={catalogue ?? []}
          vaults={drive.vaults}
          close={() => setWizard(null)}
          openDrive={(path) => ctx.navigate({ name: "drive", path })}
          toast={toast}
          refresh={refresh}
          done={() => {
            reload();
            refresh();
          }}
        />
      ) : null}
    </div>
  );
}

function CatalogueCard({ row, linkedin, open }: { row: Connector; linkedin: string; open: (first: Choice) => void }) {
  const choice = rowChoice(row, linkedin);
  const what = opens(row, linkedin);
  const added = addedLine(row.accounts);
  // An import can be filed under another account; a provider's sign-in when it allows several.
  const another = row.accounts.length > 0 && (what?.kind === "import" || (what?.kind === "provider" && allowsSeveral(what.provider)));
  // The row can also be read live by signing in to its provider.
  const live = what?.kind === "provider" || (what?.kind === "import" && what.live !== null);
  return (
    <button
      type="button"
      data-connector={row.id}
      disabled={!choice}
      aria-label={choice ? undefined : `${row.name}, coming soon`}
      onClick={() => choice && open(choice)}
      className={`flex flex-col items-start gap-1 rounded-md border border-line bg-panel p-3 text-left ${choice ? "hover:bg-hover" : "cursor-default opacity-60 blur-[0.5px]"}`}
    >
      <span className="flex items-center gap-2 text-[14px] font-medium text-ink">
        <Plug className="size-4" aria-hidden /> {row.name}
        {live ? <span className="rounded-sm bg-data/10 px-1 text-[11px] text-data">Live</span> : null}
        {!choice ? <span className="rounded-sm bg-fill-strong px-1 text-[11px] text-ink-2">Coming soon</span> : null}
      </span>
      <span className="line-clamp-2 text-[13px] text-ink-2">{row.brings}</span>
      {added ? <span className="text-[12px] text-ink-3">{added}</span> : null}
      {another ? <span className="text-[12px] text-data">+ Add another account</span> : null}
    </button>
  );
}

function LinksPanel({
  links,
  whole,
  browsers,
  open,
  toast,
  error,
  changed,
}: {
  links: LinkInfo[];
  whole: ReadingStatus | null;
  browsers: [string, string][];
  open: (first: Choice) => void;
  toast: (text: string) => void;
  error: (text: string) => void;
  changed: () => void;
}) {
  const [busy, setBusy] = useState<string | null>(null);
  const browserLinks = (id: string) => links.filter((link) => link.kind === "browser" && link.path.split("/")[2] === id);
  const known = new Map(browsers);
  for (const link of links) if (link.kind === "browser") { const id = link.path.split("/")[2]; if (!known.has(id)) known.set(id, link.target); }
  const folders = folderLinks(links, whole);
  if (known.size === 0 && folders.length === 0) return null;

  const unlinkAll = async (key: string, paths: string[], done: string) => {
    setBusy(key);
    try {
      for (const path of paths) await connections.unlink(path);
      toast(done);
    } catch (reason) {
      error(errorText(reason));
    }
    setBusy(null);
    changed();
  };

  return (
    <section className="flex flex-col gap-2">
      {known.size > 0 ? (
        <>
          <h2 className="text-[15px] font-semibold text-ink">Browser history</h2>
          <p className="text-[13px] text-ink-2">History and bookmarks, including videos you watched. Read on this computer, never copied.</p>
          {[...known].map(([id, name]) => {
            const mine = browserLinks(id);
            const installed = browsers.some(([one]) => one === id);
            return (
              <div key={id} className="flex items-center justify-between rounded-md border border-line bg-panel px-3 py-2 text-[14px]">
                <span>
                  {name}
                  {installed ? "" : " · not on this computer now"}
                  {busy === id ? <Spinner /> : null}
                </span>
                <Switch
                  on={mine.length > 0}
                  label={`Read ${name} history`}
                  disabled={busy !== null || (!installed && mine.length === 0)}
                  onChange={(on) =>
                    on ? open({ kind: "browser", id, name }) : void unlinkAll(id, mine.map((link) => link.path), `${name} history unlinked. Nothing in ${name} was touched.`)
                  }
                />
              </div>
            );
          })}
        </>
      ) : null}
      {folders.length > 0 ? (
        <>
          <h2 className="text-[15px] font-semibold text-ink">Folders read in place</h2>
          {folders.map((link) => (
            <div key={link.path} className="flex items-center justify-between rounded-md border border-line bg-panel px-3 py-2 text-[14px]">
              <span className="truncate">{link.target}</span>
              <Button size="sm" disabled={busy !== null} onClick={() => void unlinkAll(link.path, [link.path], "Unlinked. Nothing on your computer was touched.")}>
                Unlink
              </Button>
            </div>
          ))}
        </>
      ) : null}
    </section>
  );
}

function ConnectionLine({
  connection,
  details,
  vaultName,
  vaults,
  syncing,
  linkedin,
  setSyncing,
  reconnect,
  toast,
  error,
  changed,
}: {
  connection: Connection;
  details: ConnectionDetails | undefined;
  vaultName: string;
  vaults: { id: string; name: string }[];
  syncing: boolean;
  linkedin: string;
  setSyncing: (key: string | null) => void;
  reconnect: () => void;
  toast: (text: string) => void;
  error: (text: string) => void;
  changed: () => void;
}) {
  const key = connectionKey(connection);
  const [menu, setMenu] = useState(false);
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [moving, setMoving] = useState(false);
  const [addingVault, setAddingVault] = useState(false);
  const [target, setTarget] = useState(connection.vault);
  const [disconnecting, setDisconnecting] = useState(false);
  const [deleteData, setDeleteData] = useState(false);
  const [readLive, setReadLive] = useState(false);
  const [freeUp, setFreeUp] = useState(false);

  const act = async (work: () => Promise<unknown>, done: string, after?: () => void) => {
    setMenu(false);
    setRunning(true);
    setFailure(null);
    try {
      await work();
      after?.();
      toast(done);
    } catch (reason) {
      setFailure(errorText(reason));
    }
    setRunning(false);
    changed();
  };

  const syncNow = async () => {
    setMenu(false);
    setSyncing(key);
    try {
      const lines = await connections.syncNow(key);
      toast(lines.length > 0 ? lines.join("\n") : "Up to date");
      changed();
    } catch (reason) {
      error(errorText(reason));
    }
    setSyncing(null);
  };

  const google = connection.provider === "google";
  const liveParts = connection.services.filter((service) => service === "gmail" || service === "drive");
  const name = connection.provider === "whatsapp" ? "WhatsApp on this computer" : connection.account;

  return (
    <div className="flex items-start justify-between gap-3 rounded-md border border-line bg-panel px-3 py-2">
      <div className="min-w-0">
        <div className="text-[14px] font-medium text-ink">
          {providerName(connection.provider)} · {name}
        </div>
        <div className="text-[13px] text-ink-2">
          {vaultName} · {servicesLine(connection)} · {syncedLine(connection, new Date())}
        </div>
        <div className="text-[13px] text-ink-2">{storedLine(details)}</div>
        {details?.problem && !syncing ? <div className="text-[13px] text-exclude">Last sync didn't finish: {details.problem}</div> : null}
        {google && liveParts.length > 0 ? (
          (connection.live ?? []).length > 0 ? (
            <Button size="sm" variant="text" title="Read live through Google: nothing old is copied" onClick={() => void act(() => connections.setLive(key, [], null, false), "A full copy will be kept: the next sync brings in what's missing.")}>
              Keep a full copy
            </Button>
          ) : (
            <Button size="sm" variant="text" title="Everything is copied into your drive" onClick={() => setReadLive(true)}>
              Read live
            </Button>
          )
        ) : null}
        {connection.provider === "linkedin" && linkedin !== "off" ? (
          <Button size="sm" variant="text" title="Sign in again, or ask LinkedIn for a new archive" onClick={() => connections.linkedinShowArchive().catch((reason) => error(errorText(reason)))}>
            Open LinkedIn
          </Button>
        ) : null}
        {failure ? (
          <p role="alert" className="text-[13px] text-deny">
            {failure}
          </p>
        ) : null}
      </div>
      <div className="relative flex items-center gap-2">
        <span className={`text-[13px] ${!syncing && !details?.paused && details?.problem ? "text-exclude" : "text-ink-2"}`}>{stateWord(syncing, details)}</span>
        <Button size="sm" variant="ghost" aria-label={`Options for ${connection.account}`} aria-expanded={menu} onClick={() => setMenu(!menu)}>
          <MoreHorizontal className="size-4" aria-hidden />
        </Button>
        {menu ? (
          <div role="menu" className="absolute top-9 right-0 z-10 flex w-44 flex-col rounded-md border border-line bg-panel py-1 shadow">
            <MenuItem disabled={syncing || running || !!details?.paused} onClick={() => void syncNow()}>
              Sync now
            </MenuItem>
            <MenuItem
              disabled={running || !details}
              onClick={() => {
                const pausing = !details?.paused;
                void act(() => connections.pauseConnection(key, pausing), pausing ? "Sync paused. Files stay in your drive." : "Sync resumed");
              }}
            >
              {details?.paused ? "Resume sync" : "Pause sync"}
            </MenuItem>
            <MenuItem disabled={running || syncing} onClick={() => { setMenu(false); setTarget(connection.vault); setMoving(true); }}>
              Move to vault…
            </MenuItem>
            <MenuItem disabled={running || syncing} onClick={() => { setMenu(false); reconnect(); }}>
              Reconnect
            </MenuItem>
            <MenuItem disabled={running || syncing || !details} onClick={() => { setMenu(false); setDeleteData(false); setDisconnecting(true); }}>
              Disconnect…
            </MenuItem>
          </div>
        ) : null}
      </div>
      <Dialog
        open={moving}
        title={`Move ${connection.account}`}
        close={() => !running && !addingVault && setMoving(false)}
        footer={
          <DialogFooter
            cancel={() => setMoving(false)}
            confirm={() => void act(() => connections.moveConnection(key, target), "Account moved. Future syncs use this vault.", () => setMoving(false))}
            label="Move account"
            busy={running}
            disabled={target === connection.vault || !vaults.some((vault) => vault.id === target)}
          />
        }
      >
        <p className="text-[14px] text-ink-2">Move its folders and future syncs to this vault. The destination vault’s AI permissions apply.</p>
        <div className="mt-3">
          <VaultPicker vaults={vaults} chosen={target} choose={setTarget} adding={setAddingVault} shell={{ refresh: changed, toast }} />
        </div>
        {failure && moving ? <p role="alert" className="mt-2 text-[13px] text-deny">{failure}</p> : null}
      </Dialog>
      <Dialog
        open={disconnecting}
        title={`Disconnect ${connection.account}?`}
        close={() => !running && setDisconnecting(false)}
        footer={
          <DialogFooter
            cancel={() => setDisconnecting(false)}
            confirm={() =>
              void act(
                () => connections.disconnectConnection(key, deleteData),
                deleteData ? "Disconnected. Its local data was moved to the Trash." : "Disconnected. Its data stays in your drive.",
                () => setDisconnecting(false),
              )
            }
            label={deleteData ? "Disconnect and move data to Trash" : "Disconnect"}
            variant={deleteData ? "danger" : "primary"}
            busy={running}
          />
        }
      >
        <div className="flex flex-col gap-2 text-[14px] text-ink-2">
          <p>Stop syncing this account and forget its sign-in. The originals at {google ? "Google" : connection.provider} stay unchanged.</p>
          <p className="font-medium text-ink">What happens to its data?</p>
          <label className="flex items-center gap-2">
            <input type="radio" name={`data-${key}`} checked={!deleteData} onChange={() => setDeleteData(false)} />
            Keep its data
          </label>
          <label className="flex items-center gap-2">
            <input type="radio" name={`data-${key}`} checked={deleteData} onChange={() => setDeleteData(true)} />
            Delete its data too — move it to the Trash
          </label>
          <p>{storedLine(details).replace(" stored", " stored on this computer")}</p>
          <ul className="list-disc pl-5 text-[13px]">
            {(details?.folders ?? []).map((folder) => (
              <li key={folder}>{folder}</li>
            ))}
          </ul>
          <p>
            {deleteData
              ? "All local copies in these folders, including earlier exports and attachments, go to the Trash. Their searchable text and indexes are removed. Deleted paths stay excluded from later imports and syncs."
              : "These folders and their searchable text stay available in Drive. You can reconnect later."}
          </p>
          {failure && disconnecting ? <p role="alert" className="text-[13px] text-deny">{failure}</p> : null}
        </div>
      </Dialog>
      <Dialog
        open={readLive}
        title="Read Gmail and Drive live?"
        close={() => !running && setReadLive(false)}
        footer={
          <DialogFooter
            cancel={() => setReadLive(false)}
            confirm={() => void act(() => connections.setLive(key, liveParts, null, freeUp), "Gmail and Drive are now read live through Google. No email is downloaded.", () => setReadLive(false))}
            label="Read live"
            busy={running}
          />
        }
      >
        <p className="text-[14px] text-ink-2">
          Pemrik will search them through Google instead of copying them, and stops downloading email. Email copies that Google still has are removed at the next sync. Drive files already copied stay unless you free up the space below.
        </p>
        <label className="mt-2 flex items-start gap-2 text-[14px] text-ink-2">
          <input type="checkbox" checked={freeUp} onChange={(e) => setFreeUp(e.target.checked)} className="mt-1" />
          <span>
            Free up space now: delete the copies <strong>that Google still has</strong>. Email and files you've deleted in Google, and Takeout imports Google doesn't have, are always kept.
          </span>
        </label>
      </Dialog>
    </div>
  );
}

function MenuItem({ disabled, onClick, children }: { disabled?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" role="menuitem" disabled={disabled} onClick={onClick} className="px-3 py-1.5 text-left text-[13px] text-ink hover:bg-hover disabled:text-ink-3">
      {children}
    </button>
  );
}
