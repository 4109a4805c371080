// AI access: the AI apps that may use the drive, what each may do in each vault, and every
// way an app connects: a one-click link for the Claude desktop app and Codex, settings to
// paste into any other app on this computer, and a web link for apps that run elsewhere.
import { Briefcase, Check, Folder, GraduationCap, Heart, House, Lock, Plane, Plus, Rocket, User } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import type { ScreenProps, ScreenContext } from "../../shared/frame/context";
import { useReadingStatus } from "../../shared/reading/readingStatus";
import { vaultUsage } from "../../shared/vaults/vaultUsage";
import { ai, api, type AiApp, type DesktopLink, type VaultDetail } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { AppMark } from "../../ui/AppMark";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { EmptyState } from "../../ui/EmptyState";
import { Field, TextInput } from "../../ui/Field";
import { Segmented } from "../../ui/Segmented";
import { Spinner } from "../../ui/Spinner";
import { lastUsedText, vaultAccess, vaultCaption, type Access } from "./format";
import { WebLinkSection, type WebForm } from "./WebLinkSection";

const icons = { user: User, house: House, heart: Heart, plane: Plane, briefcase: Briefcase, graduation: GraduationCap, folder: Folder, rocket: Rocket };
const whereKey = (app: string) => `pemrik.access.where.${app}`;

function readWhere(app: string): "here" | "away" {
  try {
    return localStorage.getItem(whereKey(app)) === "away" ? "away" : "here";
  } catch {
    return "here";
  }
}

function writeWhere(app: string, where: "here" | "away") {
  try {
    localStorage.setItem(whereKey(app), where);
  } catch {
    // a choice that can't be kept reads as "here" next time
  }
}

export function AccessScreen({ ctx, title, icon }: ScreenProps) {
  const { version, error } = ctx;
  const [apps, setApps] = useState<AiApp[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const reads = useRef(0);

  const load = useCallback(
    async (select?: string) => {
      const read = ++reads.current;
      try {
        const list = await ai.apps();
        if (read !== reads.current) return;
        setApps(list);
        setSelected((current) => {
          const wanted = select ?? current;
          return wanted && list.some((app) => app.id === wanted) ? wanted : (list[0]?.id ?? null);
        });
      } catch (reason) {
        if (read !== reads.current) return;
        error(errorText(reason));
        setApps([]);
      }
    },
    [error],
  );
  useEffect(() => {
    void load();
  }, [load, version]);

  const dialog = <AddDialog open={adding} close={() => setAdding(false)} ctx={ctx} added={(id) => void load(id)} />;
  const addButton = (
    <Button size="sm" onClick={() => setAdding(true)}>
      <Plus className="size-4" aria-hidden /> Add an AI app
    </Button>
  );
  if (apps === null)
    return (
      <div className="flex h-full items-center justify-center">
        <Spinner />
      </div>
    );
  if (apps.length === 0)
    return (
      <>
        <EmptyState
          icon={icon}
          title="No AI can use your drive yet"
          text="Add Claude, ChatGPT or any app that speaks MCP, tick the vaults it may see, and it can search them. Everything else stays hidden from it."
          action={
            <Button variant="primary" onClick={() => setAdding(true)}>
              Add an AI app
            </Button>
          }
        />
        {dialog}
      </>
    );
  const app = apps.find((one) => one.id === selected) ?? apps[0];
  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto flex w-full max-w-[720px] flex-col gap-5 px-6 py-6">
        <div className="flex items-center justify-between">
          <h1 className="text-[20px] font-semibold text-ink">{title}</h1>
          {addButton}
        </div>
        <div className="flex items-center gap-3">
          <AppMark id={app.id} name={app.name} size={40} />
          <div className="flex min-w-0 flex-col">
            <select
              aria-label="AI"
              value={app.id}
              onChange={(event) => setSelected(event.target.value)}
              className="h-9 rounded-sm border border-line-strong bg-panel px-2 text-[15px] font-semibold text-ink"
            >
              {apps.map((one) => (
                <option key={one.id} value={one.id}>
                  {one.name}
                </option>
              ))}
            </select>
            <span className="mt-1 text-[13px] text-ink-3">{lastUsedText(app, new Date())}</span>
          </div>
        </div>
        <AppPanel key={app.id} ctx={ctx} app={app} reload={() => load()} />
      </div>
      {dialog}
    </div>
  );
}

function AddDialog({ open, close, ctx, added }: { open: boolean; close: () => void; ctx: ScreenContext; added: (id: string) => void }) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    setBusy(true);
    try {
      const id = await ai.addApp(name);
      close();
      added(id);
    } catch (reason) {
      ctx.error(errorText(reason));
    }
    setBusy(false);
  };
  return (
    <Dialog
      open={open}
      title="Add an AI app"
      width={460}
      close={() => !busy && close()}
      footer={<DialogFooter cancel={close} label="Add" form="add-app" busy={busy} disabled={name.trim() === ""} />}
    >
      <form id="add-app" onSubmit={(event) => void submit(event)}>
        <Field label="Name" htmlFor="add-app-name" hint="Any app that speaks MCP. It starts with no access: tick the vaults it may see next.">
          <TextInput id="add-app-name" autoFocus value={name} placeholder="Gemini, LM Studio, Cursor…" onChange={(event) => setName(event.target.value)}
            onKeyDown={(event) => {
              // Enter sends a blank name too; the command says what is missing.
              if (event.key === "Enter") {
                event.preventDefault();
                void submit();
              }
            }}
          />
        </Field>
      </form>
    </Dialog>
  );
}

function AppPanel({ ctx, app, reload }: { ctx: ScreenContext; app: AiApp; reload: () => Promise<void> }) {
  const { version, error, toast, status } = ctx;
  const [running, setRunning] = useState<string | null>(null);
  const [link, setLink] = useState<DesktopLink | null | undefined>(undefined);
  const [justConnected, setJustConnected] = useState(false);
  const [details, setDetails] = useState<VaultDetail[]>([]);
  const readingStatus = useReadingStatus(version);

  useEffect(() => {
    let alive = true;
    ai.desktopLink(app.id).then(
      (reply) => alive && setLink(reply),
      () => alive && setLink(null),
    );
    ai.vaultDetails().then(
      (reply) => alive && setDetails(reply),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [app.id, version]);


  const change = async (what: string, run: () => Promise<unknown>, notice?: string) => {
    if (running) return;
    setRunning(what);
    try {
      await run();
      await reload();
      if (notice) toast(notice);
    } catch (reason) {
      error(errorText(reason));
    }
    setRunning(null);
  };

  const choose = (vault: string, access: Access) => {
    const now = vaultAccess(app, vault);
    if (running || (access === now.shown && !now.partly)) return;
    void change(vault, () => ai.setVaultAccess(app.id, vault, access));
  };

  const appName = link?.app_name ?? app.name;
  return (
    <>
      <section className="rounded-md border border-line bg-panel p-4">
        <h2 className="text-[15px] font-semibold text-ink">What {app.name} can use</h2>
        <p className="mt-1 text-[13.5px] text-ink-2">
          Read lets it search a vault. Read &amp; write also lets it add notes and files there, in folders it picks; it can never change or delete anything. Everything
          else doesn't exist for {app.name}.
        </p>
        <ul className="mt-3 flex flex-col divide-y divide-line">
          {status.vaults.map((vault) => {
            const detail = details.find((one) => one.id === vault.id);
            const Icon = icons[(detail?.icon ?? "folder") as keyof typeof icons] ?? Folder;
            const access = vaultAccess(app, vault.id);
            return (
              <li key={vault.id} className="flex items-center gap-3 py-2.5">
                <Icon className="size-5 text-ink-2" aria-hidden />
                <div className="flex min-w-0 flex-1 flex-col">
                  <span className="flex items-center gap-1 text-[14px] font-medium text-ink">
                    {vault.name}
                    {vault.isolated ? <Lock className="size-3.5 text-ink-3" aria-label="Kept separate" /> : null}
                  </span>
                  <span className="text-[12.5px] text-ink-3">
                    {vaultCaption(app, vault.id, vaultUsage(vault, readingStatus))}
                  </span>
                </div>
                {running === vault.id ? <Spinner className="size-4" /> : null}
                <Segmented<Access>
                  value={access.shown}
                  options={[
                    { value: "none", label: "Off" },
                    { value: "read", label: "Read" },
                    { value: "write", label: "Read & write" },
                  ]}
                  onChange={(value) => choose(vault.id, value)}
                />
              </li>
            );
          })}
        </ul>
        {app.notes ? <p className="mt-2 text-[13px] text-ink-3">Also adds notes to {app.notes} (its notes folder in the drive's settings).</p> : null}
      </section>

      <section className="rounded-md border border-line bg-panel p-4">
        <h2 className="text-[15px] font-semibold text-ink">Connect {app.name}</h2>
        <p className="mt-1 text-[13.5px] text-ink-2">Every way it connects gets only the access above.</p>
        <div className="mt-3 flex flex-col gap-4">
          {link === undefined ? null : link ? (
            <>
              <div className="flex items-center justify-between gap-3">
                <div className="min-w-0">
                  <h3 className="text-[14px] font-medium text-ink">On this computer</h3>
                  <p className="text-[13.5px] text-ink-2">
                    {link.connected
                      ? justConnected
                        ? `Connected. Quit the ${appName} app (Ctrl+Q) and open it again.`
                        : `Connected to the ${appName} app.`
                      : `One click and the ${appName} app can use what's allowed above.`}
                    {!link.installed ? (
                      <>
                        {" It isn't on this computer yet: "}
                        <button type="button" className="text-data hover:underline" onClick={() => void api.openLink(link.download_url).catch((reason) => error(errorText(reason)))}>
                          get it
                        </button>
                        .
                      </>
                    ) : null}
                  </p>
                </div>
                {link.connected ? (
                  <Button size="sm" variant="ghost" busy={running === "connect"} onClick={() => void change("connect", async () => { setLink(await ai.disconnectDesktop(app.id)); setJustConnected(false); })}>
                    Disconnect
                  </Button>
                ) : (
                  <Button size="sm" variant="primary" busy={running === "connect"} onClick={() => void change("connect", async () => { setLink(await ai.connectDesktop(app.id)); setJustConnected(true); })}>
                    Connect
                  </Button>
                )}
              </div>
              <WebLinkSection ctx={ctx} app={app.id} appName={appName} form={appName === "ChatGPT" ? "chatgpt" : "claude"} />
            </>
          ) : (
            <Elsewhere ctx={ctx} app={app} />
          )}
        </div>
      </section>

      <div className="flex items-center gap-3">
        <Button size="sm" variant="ghost" busy={running === "remove"} onClick={() => void change("remove", () => ai.removeApp(app.id), `Removed ${app.name}`)}>
          Remove {app.name}
        </Button>
        <span className="text-[13px] text-ink-3">It loses access on its very next request.</span>
      </div>
    </>
  );
}

function Elsewhere({ ctx, app }: { ctx: ScreenContext; app: AiApp }) {
  const [where, setWhere] = useState(() => readWhere(app.id));
  const [setup, setSetup] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    let alive = true;
    ai.appSetup(app.id).then(
      (reply) => alive && setSetup(reply.json),
      () => alive && setSetup(null),
    );
    return () => {
      alive = false;
    };
  }, [app.id, ctx.version]);
  const pick = (choice: "here" | "away") => {
    setWhere(choice);
    writeWhere(app.id, choice);
  };
  const copy = async () => {
    if (!setup) return;
    try {
      await api.copyText(setup);
      setCopied(true);
    } catch (reason) {
      ctx.error(errorText(reason));
    }
  };
  const choice = (value: "here" | "away", label: string, text: string) => (
    <button
      type="button"
      aria-pressed={where === value}
      onClick={() => pick(value)}
      className={`flex-1 rounded-md border p-3 text-left ${where === value ? "border-ink bg-fill" : "border-line"}`}
    >
      <span className="block text-[14px] font-medium text-ink">{label}</span>
      <span className="block text-[13px] text-ink-2">{text}</span>
    </button>
  );
  return (
    <>
      <h3 className="text-[14px] font-medium text-ink">Where does {app.name} run?</h3>
      <div className="flex gap-3">
        {choice("here", "On this computer", "An app installed here that has MCP settings, like Cursor or LM Studio.")}
        {choice("away", "Somewhere else", "An assistant on a server, a website or a phone app.")}
      </div>
      {where === "away" ? (
        <WebLinkSection ctx={ctx} app={app.id} appName={app.name} form={"other" as WebForm} />
      ) : setup !== null ? (
        <ol className="flex list-decimal flex-col gap-3 pl-5 text-[14px] text-ink-2">
          <li>
            Copy these settings.
            <pre className="mt-2 max-h-48 overflow-auto rounded-sm border border-line bg-fill p-2 font-mono text-[12px] text-ink">{setup}</pre>
            <Button size="sm" className="mt-2" onClick={() => void copy()}>
              {copied ? (
                <>
                  <Check className="size-4" aria-hidden /> Copied
                </>
              ) : (
                "Copy settings"
              )}
            </Button>
          </li>
          <li>
            Paste them into {app.name}'s MCP settings. If other servers are already listed there, add only the <code className="font-mono">"pemrik"</code> part next to them.
          </li>
          <li>Quit {app.name} and open it again.</li>
        </ol>
      ) : null}
    </>
  );
}
