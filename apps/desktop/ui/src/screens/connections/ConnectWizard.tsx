// The connect wizard: choose a source, sign in or pick the export, choose what comes in and
// the vault, connect while showing progress, then the summary. Closing it while connecting
// cancels a waiting browser sign-in; leaving a Telegram or LinkedIn choice ends its sign-in.
import { useEffect, useRef, useState } from "react";
import { connections, files, type Vault } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Spinner } from "../../ui/Spinner";
import { importedLine, opens, phaseLine, providerName, providers, serviceLabel, storedLine, type Connector, type GoogleStatus, type Progress } from "./format";
import { LinkedInStep } from "./LinkedInStep";
import { TelegramStep } from "./TelegramStep";
import { VaultPicker } from "./VaultPicker";
import { WhatsAppStep } from "./WhatsAppStep";
import {
  accountContinues,
  alreadyConnected,
  cancellable,
  closeCalls,
  connectionPath,
  folderDialogTitle,
  helpLinks,
  importHeadline,
  leaveCalls,
  linkedinLive,
  openPath,
  prefill,
  progressMatches,
  waitingLine,
  type Cleanup,
  dataContinues,
  displayName,
  firstStep,
  needsApp,
  offered,
  rowChoice,
  sentenceName,
  startServices,
  startVault,
  stepLabels,
  steps,
  type Choice,
  type Step,
} from "./wizard";

export function ConnectWizard({
  first,
  catalogue,
  vaults,
  close,
  done,
  openDrive,
  toast,
  refresh,
}: {
  first: Choice | null;
  catalogue: Connector[];
  vaults: Vault[];
  close: () => void;
  done: () => void;
  openDrive: (path: string) => void;
  toast: (text: string) => void;
  refresh: () => void;
}) {
  const [choice, setChoice] = useState<Choice | null>(first);
  const [step, setStep] = useState<Step>(firstStep(first));
  const [status, setStatus] = useState<GoogleStatus | null>(null);
  const [services, setServices] = useState<string[]>(startServices(first));
  const [vault, setVault] = useState(startVault(first, vaults));
  const [token, setToken] = useState("");
  const [clientId, setClientId] = useState("");
  const [clientSecret, setClientSecret] = useState("");
  const [ready, setReady] = useState(false);
  const [since, setSince] = useState(prefill(first).since);
  const [fullCopy, setFullCopy] = useState(prefill(first).fullCopy);
  const [newMessages, setNewMessages] = useState(prefill(first).newMessages);
  const [member, setMember] = useState<string | null>(null);
  const [stepBusy, setStepBusy] = useState(false);
  const [addingVault, setAddingVault] = useState(false);
  const [headline, setHeadline] = useState<string | null>(null);
  const [target, setTarget] = useState<string | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const [keepInPlace, setKeepInPlace] = useState(true);
  const [account, setAccount] = useState("");
  const [search, setSearch] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [summary, setSummary] = useState("");
  const [progress, setProgress] = useState<Progress | null>(null);

  // Only the progress of what this wizard connects; the listener outlives choices, so it
  // reads the current one.
  const chosen = useRef(choice);
  chosen.current = choice;
  useEffect(() => {
    connections.googleStatus().then(setStatus, (reason) => setError(errorText(reason)));
    const off = connections.syncProgress((progress) => {
      if (progressMatches(chosen.current, progress)) setProgress(progress);
    });
    return () => void off.then((unlisten) => unlisten());
  }, []);

  const name = displayName(choice);
  const provider = choice?.kind === "provider" ? choice.provider : null;
  const linkedin = status?.linkedin ?? "live";

  const cleanup = (calls: Cleanup[]) => {
    const asks: Record<Cleanup, () => Promise<unknown>> = {
      cancel_sign_in: connections.cancelSignIn,
      telegram_cancel: connections.telegramCancel,
      linkedin_close: connections.linkedinClose,
    };
    for (const call of calls) void asks[call]().catch(() => {});
  };
  const leave = () => cleanup(leaveCalls(choice));
  const shut = () => {
    if (step !== "connecting" && (busy || stepBusy || addingVault)) return;
    if (step === "connecting") {
      cleanup(closeCalls(step, choice));
      if (!cancellable(choice, !!progress)) toast(`${sentenceName(choice)} keeps coming in. You can follow it in Connections.`);
    } else leave();
    close();
  };
  const choose = (next: Choice) => {
    leave();
    const start = prefill(next);
    setChoice(next);
    setStep(firstStep(next));
    setServices(startServices(next));
    setVault(startVault(next, vaults));
    setError(null);
    setPicked(null);
    setAccount("");
    setToken("");
    setClientId("");
    setClientSecret("");
    setReady(false);
    setMember(null);
    setSince(start.since);
    setFullCopy(start.fullCopy);
    setNewMessages(start.newMessages);
  };
  const restart = () => {
    leave();
    setChoice(null);
    setStep("service");
    setSummary("");
    setHeadline(null);
    setTarget(null);
    setError(null);
  };
  const finish = () => {
    leave();
    close();
    openDrive(openPath(target, vault));
  };

  const saveApp = async () => {
    if (!provider || !needsApp(provider, status)) return;
    if (provider === "google") await connections.setGoogleClient(clientId.trim(), clientSecret.trim());
    if (provider === "spotify") await connections.setSpotifyClient(clientId.trim());
    if (provider === "slack") await connections.setSlackClient(clientId.trim(), clientSecret.trim() || null);
    setStatus(await connections.googleStatus());
    setClientSecret("");
  };

  const run = async (): Promise<string> => {
    if (!choice) return "";
    if (choice.kind === "browser") {
      setTarget(await connections.linkBrowser(choice.id, vault));
      return "Linked. History and bookmarks are searched where they are; nothing was copied.";
    }
    if (choice.kind === "row") {
      if (choice.row.id === "folder" && keepInPlace) {
        setTarget(await connections.linkFolder(picked ?? "", vault));
        return "Linked. Searched where it is; nothing was copied.";
      }
      const outcome = await connections.importDataDetails(choice.row.id, picked ?? "", vault, account.trim() || null);
      setHeadline(importHeadline(choice.row.unit, outcome.report));
      setTarget(await importedFolder(`/${vault}/${choice.row.service}`, vault));
      return outcome.summary;
    }
    switch (choice.provider) {
      case "google":
        return await connections.connectGoogleSelection(vault, services, since.trim() || null, fullCopy);
      case "spotify":
        return await connections.connectSpotifySelection(vault, services);
      case "github":
        return await connections.connectGithubSelection(vault, token, services);
      case "notion":
        return await connections.connectNotion(vault);
      case "slack":
        return await connections.connectSlack(vault);
      case "telegram":
        return await connections.connectTelegram(vault, services);
      case "whatsapp":
        return await connections.connectWhatsapp(vault, services);
      case "linkedin": {
        const key = await connections.connectLinkedin(vault, linkedinLive(linkedin, newMessages));
        await connections.linkedinShowArchive();
        const lines = await connections.syncNow(key);
        return `${lines.join("\n")}\nRequest the larger data archive in the LinkedIn window. LinkedIn emails you when it is ready; Pemrik checks for it on each sync.`;
      }
      default:
        throw new Error(`${name} isn't available in this build yet`);
    }
  };

  // The row's service folder, or the vault's when the import wrote nothing there: a Takeout
  // files each of its products under that product's own service.
  const importedFolder = (folder: string, into: string) =>
    files.list(folder).then(
      () => folder,
      () => `/${into}`,
    );

  // After a provider connected: its newest connection in the vault gives the headline and
  // the folder to open. Nothing here is worth an error.
  const measure = async (which: string) => {
    try {
      const fresh = await connections.googleStatus();
      const mine = fresh.connections.filter((one) => one.provider === which && one.vault === vault).at(-1);
      if (!mine) return;
      const all = await connections.connectionDetails();
      const found = all.find((one) => one.key === `${mine.provider}:${mine.account}`);
      if (!found) return;
      setHeadline(storedLine(found));
      setTarget(connectionPath(found.folders, vault));
    } catch {
      // The summary stands on its own.
    }
  };

  const connect = async () => {
    setStep("connecting");
    setBusy(true);
    setProgress(null);
    setError(null);
    setHeadline(null);
    setTarget(null);
    try {
      const text = await run();
      setSummary(text);
      setToken("");
      setClientSecret("");
      setStep("done");
      done();
      if (provider) void measure(provider);
    } catch (reason) {
      setError(errorText(reason));
      if (provider === "telegram") {
        setReady(false);
        setStep("account");
      } else setStep("vault");
    }
    setBusy(false);
  };

  const next = async () => {
    setError(null);
    if (step === "account") {
      setBusy(true);
      try {
        await saveApp();
        setStep("data");
      } catch (reason) {
        setError(errorText(reason));
      }
      setBusy(false);
    } else if (step === "data") setStep("vault");
    else if (step === "vault") void connect();
  };

  const pick = async (folder: boolean) => {
    try {
      const row = choice?.kind === "row" ? choice.row : null;
      const path = folder ? await files.pickFolder(folderDialogTitle(row)) : await connections.pickExport(row?.name ?? name, row?.accepts ?? []);
      if (path) setPicked(path);
    } catch (reason) {
      setError(errorText(reason));
    }
  };

  const enabled =
    step === "account"
      ? !!provider && accountContinues(provider, status, { token, clientId, clientSecret, ready })
      : step === "data"
        ? !!choice && dataContinues(choice, services, picked)
        : step === "vault"
          ? vault !== "persona" && vaults.some((one) => one.id === vault)
          : false;

  const vaultName = vaults.find((one) => one.id === vault)?.name ?? vault;
  const help = (url: string) => void files.openLink(url).catch((reason) => setError(errorText(reason)));
  // The provider an import's row can also sign in to, for its "instead" button.
  const rowOpens = choice?.kind === "row" ? opens(choice.row, linkedin) : null;
  const liveInstead = rowOpens?.kind === "import" ? rowOpens.live : null;
  const connected = alreadyConnected(choice, status);
  const imported = choice?.kind === "row" ? importedLine(choice.row.accounts, vaults) : null;
  const order = steps(choice);
  const previous = order[order.indexOf(step) - 1] as Step | undefined;
  const strip = steps(choice).filter((one) => one !== "service" || !first);
  const wanted = search.trim().toLowerCase();

  return (
    <Dialog open title={`Connect ${name}`} width={600} close={shut}>
      <ol className="mb-4 flex gap-3 text-[12px] text-ink-3" aria-label="Steps">
        {strip.map((one) => (
          <li key={one} aria-current={one === step ? "step" : undefined} className={one === step ? "font-semibold text-ink" : ""}>
            {stepLabels[one]}
          </li>
        ))}
      </ol>
      {step === "service" ? (
        <div className="flex flex-col gap-2">
          <input aria-label="Find a service" placeholder="Find a service…" value={search} onChange={(e) => setSearch(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2" />
          {providers
            .filter((one) => one !== "whatsapp" && (one !== "linkedin" || linkedin !== "off") && providerName(one).toLowerCase().includes(wanted))
            .map((one) => (
              <Button key={one} onClick={() => choose({ kind: "provider", provider: one })}>
                {providerName(one)} · Sign in
              </Button>
            ))}
          {catalogue
            .filter((row) => row.name.toLowerCase().includes(wanted))
            .map((row) => {
              const opened = rowChoice(row, linkedin);
              return (
                <Button key={row.id} data-connector={row.id} disabled={!opened} aria-label={opened ? undefined : `${row.name}, coming soon`} className={opened ? "" : "blur-[1px]"} onClick={() => opened && choose(opened)}>
                  {row.name} · {serviceLabel(row, linkedin)}
                </Button>
              );
            })}
        </div>
      ) : null}
      {step === "account" && provider ? (
        <div className="flex flex-col gap-3 text-[14px] text-ink-2">
          {connected.length > 0 ? (
            <p>
              Already connected: <strong>{connected.join(", ")}</strong>. To add another {name} account, sign in to a different one
              {provider === "google" ? ": Google asks which account to use" : ""}.
            </p>
          ) : null}
          {choice?.kind === "provider" && choice.reconnect && provider !== "whatsapp" ? (
            <p>
              Sign in again as {choice.reconnect.account}. Its data stays in {vaultName}.
            </p>
          ) : null}
          {provider === "linkedin" ? (
            member ? (
              <p>Signed in as {member}.</p>
            ) : (
              <LinkedInStep busy={setStepBusy} ready={(who) => { setMember(who); setReady(true); setStep("data"); }} />
            )
          ) : provider === "whatsapp" ? (
            <WhatsAppStep ready={setReady} importChat={() => { const row = catalogue.find((one) => one.id === "whatsapp"); if (row) choose({ kind: "row", row }); }} />
          ) : provider === "telegram" ? (
            ready ? (
              <p>Signed in to Telegram. Continue to choose what comes in.</p>
            ) : status ? (
              // Drawn once the status tells whether a Telegram app is set up, so its fields never flash.
              <TelegramStep configured={status.telegram_configured} busy={setStepBusy} ready={() => { setReady(true); setStep("data"); }} />
            ) : null
          ) : provider === "github" ? (
            <>
              <p>Connect with a read-only GitHub token. It is kept in your keyring.</p>
              <p>
                <Button variant="text" onClick={() => help(helpLinks.githubToken)}>
                  Create a GitHub token
                </Button>
              </p>
              <p>All repositories: read-only Contents, Issues, Pull requests and Metadata. Account permissions: Starring and Gists. Secret gists may need a classic token.</p>
              <label className="flex flex-col gap-1">
                GitHub token
                <input type="password" value={token} onChange={(e) => setToken(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2" />
              </label>
            </>
          ) : (
            <>
              <p>After you choose data and a vault, {name} opens in your browser. Choose the account to connect there; Pemrik only asks to read.</p>
              {provider === "google" ? (
                <p>
                  Pemrik is new, so Google first says it hasn't verified this app. To continue, click <strong>Advanced</strong>, then <strong>Go to pemrik</strong>, and allow
                  reading. Pemrik can only read your account: it can't send, change or delete anything.
                </p>
              ) : null}
              {needsApp(provider, status) ? (
                <>
                  {provider === "google" ? (
                    <>
                      <p>
                        <Button variant="text" onClick={() => help(helpLinks.googleConsole)}>
                          Open Google Cloud Console
                        </Button>
                      </p>
                      <p>Create a Desktop app OAuth client. Enable Gmail, Drive, Calendar, People and YouTube APIs as needed, and add your address as a test user.</p>
                    </>
                  ) : null}
                  {provider === "spotify" ? (
                    <>
                      <p>
                        <Button variant="text" onClick={() => help(helpLinks.spotifyDashboard)}>
                          Create a Spotify app (Web API)
                        </Button>
                      </p>
                      <p>Add this Redirect URI: <span className="select-all">{status?.spotify_redirect_uri}</span></p>
                    </>
                  ) : null}
                  {provider === "slack" ? (
                    <p>
                      <Button variant="text" onClick={() => help(helpLinks.slackApps)}>
                        Create a Slack app in your workspace
                      </Button>
                    </p>
                  ) : null}
                  {provider === "slack" ? (
                    <p>
                      Under OAuth &amp; Permissions, enable PKCE, set Redirect URL {status?.slack_redirect_uri} and User Token Scopes: {status?.slack_scopes.join(", ")}. Your workspace admin may need to approve it.
                    </p>
                  ) : null}
                  <label className="flex flex-col gap-1">
                    Client ID
                    <input value={clientId} onChange={(e) => setClientId(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2" />
                  </label>
                  {provider !== "spotify" ? (
                    <label className="flex flex-col gap-1">
                      {provider === "slack" ? "Client secret (only if PKCE is off)" : "Client secret"}
                      <input type="password" value={clientSecret} onChange={(e) => setClientSecret(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2" />
                    </label>
                  ) : null}
                </>
              ) : null}
            </>
          )}
        </div>
      ) : null}
      {step === "data" && choice ? (
        <div className="flex flex-col gap-2 text-[14px] text-ink-2">
          {choice.kind === "browser" ? <p>{choice.name} history and bookmarks, including videos watched in it, are searched on this computer. Nothing is copied.</p> : null}
          {choice.kind === "provider" && offered[choice.provider] ? (
            <fieldset className="flex flex-col gap-1">
              <legend className="font-medium text-ink">What comes in</legend>
              {offered[choice.provider]!.map(([key, label]) => (
                <label key={key} className="flex items-center gap-2">
                  <input type="checkbox" checked={services.includes(key)} onChange={(e) => setServices(e.target.checked ? [...services, key] : services.filter((one) => one !== key))} />
                  {label}
                </label>
              ))}
            </fieldset>
          ) : null}
          {provider === "google" ? (
            <>
              <label className="flex items-center gap-2">
                <input type="checkbox" checked={fullCopy} onChange={(e) => setFullCopy(e.target.checked)} />
                Keep a full copy of Gmail and Drive for offline use
              </label>
              <p>By default Gmail and Drive are searched live through Google: no email or file is downloaded. Calendar, Contacts and YouTube lists are small, so they are copied.</p>
              <label className="flex flex-col gap-1">
                Only email since (optional)
                <input value={since} placeholder="2026-01-31" onChange={(e) => setSince(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2" />
              </label>
            </>
          ) : null}
          {provider === "spotify" ? <p>Listening history starts now.</p> : null}
          {provider === "telegram" ? <p>Channels and public groups can be very large.</p> : null}
          {provider === "whatsapp" ? (
            <p>The copied chats hold the messages since WhatsApp for Mac was linked to your phone, and about a year before. For older ones, import an exported chat: it joins the same folder. Photos and files aren't copied; a message says there was one, with its caption.</p>
          ) : null}
          {provider === "linkedin" ? (
            <>
              <p>LinkedIn’s data archive: messages, connections, profile, posts and comments. You request it in the LinkedIn window after connecting.</p>
              {linkedin === "live" ? (
                <label className="flex items-center gap-2">
                  <input type="checkbox" checked={newMessages} onChange={(e) => setNewMessages(e.target.checked)} />
                  Also bring in new messages (beta). Pemrik reads your inbox slowly while open. LinkedIn’s terms do not allow automated access, so there is a risk LinkedIn limits your account.
                </label>
              ) : null}
            </>
          ) : null}
          {provider === "github" ? <p>Repository details and README files are copied. Code is searched on GitHub.</p> : null}
          {provider === "notion" || provider === "slack" ? (
            <p>
              {provider === "notion" ? "Your pages" : "Your messages"} stay at {name} and are searched live. Nothing is copied into your drive.
            </p>
          ) : null}
          {choice.kind === "row" ? (
            <>
              <p>{choice.row.brings}</p>
              {choice.row.steps.length > 0 ? (
                <ol className="list-decimal pl-5">
                  {choice.row.steps.map((line) => (
                    <li key={line}>{line}</li>
                  ))}
                </ol>
              ) : null}
              <div className="flex gap-2">
                {choice.row.url ? (
                  <Button size="sm" onClick={() => help(choice.row.url!)}>
                    Get your export
                  </Button>
                ) : null}
                {liveInstead ? (
                  <Button size="sm" onClick={() => choose({ kind: "provider", provider: liveInstead })}>
                    {liveInstead === "whatsapp" ? "Sync chats copied from WhatsApp for Mac instead" : "Sign in for live access instead"}
                  </Button>
                ) : null}
              </div>
              <div className="flex items-center gap-2">
                <span>{choice.row.id === "folder" ? "Folder" : "Your export"}:</span>
                <span className="truncate text-ink">{picked ?? "Nothing chosen"}</span>
                {choice.row.id !== "folder" ? (
                  <Button size="sm" onClick={() => void pick(false)}>
                    File…
                  </Button>
                ) : null}
                <Button size="sm" onClick={() => void pick(true)}>
                  Folder…
                </Button>
              </div>
              {choice.row.id === "folder" ? (
                <fieldset className="flex flex-col gap-1">
                  <legend className="font-medium text-ink">How</legend>
                  <label className="flex items-center gap-2">
                    <input type="radio" name="how" checked={keepInPlace} onChange={() => setKeepInPlace(true)} />
                    Keep it where it is — searched in place
                  </label>
                  <label className="flex items-center gap-2">
                    <input type="radio" name="how" checked={!keepInPlace} onChange={() => setKeepInPlace(false)} />
                    Copy it into your drive
                  </label>
                </fieldset>
              ) : (
                <label className="flex flex-col gap-1">
                  Which account is this? (optional)
                  <input value={account} onChange={(e) => setAccount(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2" />
                  <span className="text-[12px] text-ink-3">Leave empty to use the account in the export.</span>
                </label>
              )}
              {imported ? <p>{imported}</p> : null}
            </>
          ) : null}
        </div>
      ) : null}
      {step === "vault" && choice?.kind === "provider" && choice.reconnect ? (
        <p className="text-[14px] text-ink-2">
          Choose where {name} belongs. {vaultName}. Use “Move to vault…” in the account menu to move its existing data.
        </p>
      ) : step === "vault" ? (
        <div className="flex flex-col gap-2 text-[14px]">
          <p className="font-medium text-ink">Choose where {name} belongs.</p>
          <VaultPicker vaults={vaults} chosen={vault} choose={setVault} adding={setAddingVault} shell={{ refresh, toast }} />
        </div>
      ) : null}
      {step === "connecting" ? (
        <div className="flex flex-col gap-2 text-[14px] text-ink-2">
          <div className="flex items-center gap-2" aria-live="polite">
            <Spinner /> {progress ? phaseLine(progress) : waitingLine(choice)}
          </div>
          <div
            role="progressbar"
            aria-label="Progress"
            aria-valuemin={0}
            aria-valuemax={progress?.total || undefined}
            aria-valuenow={progress && progress.total > 0 ? progress.done : undefined}
            className="h-1.5 overflow-hidden rounded-full bg-fill-strong"
          >
            <div
              className={progress && progress.total > 0 ? "h-full bg-data" : "h-full w-1/3 animate-pulse bg-data/50"}
              style={progress && progress.total > 0 ? { width: `${Math.min(100, (progress.done / progress.total) * 100)}%` } : undefined}
            />
          </div>
        </div>
      ) : null}
      {step === "done" ? (
        <div className="flex flex-col gap-2 text-[14px] text-ink">
          <p className="font-medium">
            {headline ?? "Connected"} → {vaultName}
          </p>
          <p className="select-text whitespace-pre-line">{summary}</p>
          {provider === "linkedin" ? (
            <div>
              <Button size="sm" onClick={() => connections.linkedinShowArchive().catch((reason) => setError(errorText(reason)))}>
                Request LinkedIn archive
              </Button>
            </div>
          ) : null}
        </div>
      ) : null}
      {error ? (
        <p role="alert" className="mt-3 text-[13px] text-deny">
          {error}
        </p>
      ) : null}
      <div className="mt-5 flex justify-end gap-2">
        {step === "done" ? (
          <>
            <Button onClick={restart}>Connect another</Button>
            <Button variant="primary" onClick={finish}>
              Open in Drive
            </Button>
          </>
        ) : (
          <>
            <Button onClick={shut}>{step === "connecting" && !cancellable(choice, !!progress) ? "Close" : "Cancel"}</Button>
            {step !== "service" && step !== "connecting" && previous ? (
              <Button disabled={busy || stepBusy} onClick={() => setStep(previous)}>
                Back
              </Button>
            ) : null}
            {step !== "service" && step !== "connecting" ? (
              <Button variant="primary" disabled={!enabled || stepBusy} busy={busy} onClick={() => void next()}>
                {step === "vault" ? "Connect" : "Continue"}
              </Button>
            ) : null}
          </>
        )}
      </div>
    </Dialog>
  );
}
