// The connect wizard: choose a source, sign in or pick the export, choose what comes in and
// the vault, connect while showing progress, then the summary. Closing it while connecting
// cancels a waiting browser sign-in; leaving a Telegram choice drops its sign-in.
import { useEffect, useState } from "react";
import { connections, files, type Vault } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Spinner } from "../../ui/Spinner";
import { opens, progressLine, providerName, providers, type Connector, type GoogleStatus, type Progress } from "./format";
import { TelegramStep } from "./TelegramStep";
import {
  accountContinues,
  closeCalls,
  dataContinues,
  displayName,
  firstStep,
  needsApp,
  offered,
  rowChoice,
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
}: {
  first: Choice | null;
  catalogue: Connector[];
  vaults: Vault[];
  close: () => void;
  done: () => void;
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
  const [since, setSince] = useState("");
  const [fullCopy, setFullCopy] = useState(false);
  const [picked, setPicked] = useState<string | null>(null);
  const [keepInPlace, setKeepInPlace] = useState(true);
  const [account, setAccount] = useState("");
  const [search, setSearch] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [summary, setSummary] = useState("");
  const [progress, setProgress] = useState<Progress | null>(null);

  useEffect(() => {
    (connections.googleStatus() as Promise<GoogleStatus>).then(setStatus, (reason) => setError(errorText(reason)));
    const off = connections.syncProgress((payload) => setProgress(payload as Progress));
    return () => void off.then((unlisten) => unlisten());
  }, []);

  const name = displayName(choice);
  const provider = choice?.kind === "provider" ? choice.provider : null;
  const linkedin = status?.linkedin ?? "live";

  const leave = () => {
    for (const call of closeCalls(step, choice)) void (call === "cancel_sign_in" ? connections.cancelSignIn() : connections.telegramCancel()).catch(() => {});
  };
  const shut = () => {
    leave();
    close();
  };
  const choose = (next: Choice) => {
    leave();
    setChoice(next);
    setStep(firstStep(next));
    setServices(startServices(next));
    setVault(startVault(next, vaults));
    setError(null);
    setPicked(null);
    setToken("");
    setClientId("");
    setClientSecret("");
    setReady(false);
  };

  const saveApp = async () => {
    if (!provider || !needsApp(provider, status)) return;
    if (provider === "google") await connections.setGoogleClient(clientId.trim(), clientSecret.trim());
    if (provider === "spotify") await connections.setSpotifyClient(clientId.trim());
    if (provider === "slack") await connections.setSlackClient(clientId.trim(), clientSecret.trim() || null);
    setStatus((await connections.googleStatus()) as GoogleStatus);
    setClientSecret("");
  };

  const run = async (): Promise<string> => {
    if (!choice) return "";
    if (choice.kind === "browser") return `Linked at ${await connections.linkBrowser(choice.id, vault)}`;
    if (choice.kind === "row") {
      if (choice.row.id === "folder" && keepInPlace) return `Linked at ${await connections.linkFolder(picked ?? "", vault)}`;
      const outcome = (await connections.importDataDetails(choice.row.id, picked ?? "", vault, account.trim() || null)) as { summary: string };
      return outcome.summary;
    }
    switch (choice.provider) {
      case "google":
        return (await connections.connectGoogleSelection(vault, services, since.trim() || null, fullCopy)) as string;
      case "spotify":
        return (await connections.connectSpotifySelection(vault, services)) as string;
      case "github":
        return (await connections.connectGithubSelection(vault, token, services)) as string;
      case "notion":
        return (await connections.connectNotion(vault)) as string;
      case "slack":
        return (await connections.connectSlack(vault)) as string;
      case "telegram":
        return (await connections.connectTelegram(vault, services)) as string;
      case "whatsapp":
        return (await connections.connectWhatsapp(vault, services)) as string;
      default:
        throw new Error(`${name} isn't available in this build yet`);
    }
  };

  const connect = async () => {
    setStep("connecting");
    setError(null);
    try {
      const text = await run();
      setSummary(text || "Up to date");
      setStep("done");
      done();
    } catch (reason) {
      setError(errorText(reason));
      setStep("vault");
    }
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
      const path = folder ? await files.pickFolder() : ((await connections.pickExport(name, choice?.kind === "row" ? choice.row.accepts : [])) as string | null);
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
          ? vaults.some((one) => one.id === vault)
          : false;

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
              const what = opens(row, linkedin);
              const word = !what ? "Coming soon" : what.kind === "folder" ? "Folder" : what.provider === "whatsapp" ? "This computer or export" : "Sign in";
              return (
                <Button key={row.id} disabled={!opened} aria-label={opened ? undefined : `${row.name}, coming soon`} className={opened ? "" : "blur-[1px]"} onClick={() => opened && choose(opened)}>
                  {row.name} · {word}
                </Button>
              );
            })}
        </div>
      ) : null}
      {step === "account" && provider ? (
        <div className="flex flex-col gap-3 text-[14px] text-ink-2">
          {provider === "telegram" ? (
            ready ? <p>Signed in to Telegram. Continue to choose what comes in.</p> : <TelegramStep configured={!!status?.telegram_configured} ready={() => { setReady(true); setStep("data"); }} />
          ) : provider === "github" ? (
            <>
              <p>Connect with a read-only GitHub token. It is kept in your system keychain.</p>
              <p>All repositories: read-only Contents, Issues, Pull requests and Metadata. Account permissions: Starring and Gists. Secret gists may need a classic token.</p>
              <label className="flex flex-col gap-1">
                GitHub token
                <input type="password" value={token} onChange={(e) => setToken(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2" />
              </label>
            </>
          ) : (
            <>
              <p>After you choose data and a vault, {name} opens in your browser. Choose the account to connect there; Pemrik only asks to read.</p>
              {needsApp(provider, status) ? (
                <>
                  {provider === "spotify" ? <p>Add this Redirect URI: {status?.spotify_redirect_uri}</p> : null}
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
              <label className="flex flex-col gap-1">
                Only email since (optional)
                <input value={since} placeholder="2026-01-31" onChange={(e) => setSince(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2" />
              </label>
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
            </>
          ) : null}
        </div>
      ) : null}
      {step === "vault" ? (
        <fieldset className="flex flex-col gap-1 text-[14px]">
          <legend className="font-medium text-ink">Which vault</legend>
          {vaults.map((one) => (
            <label key={one.id} className="flex items-center gap-2">
              <input type="radio" name="vault" checked={vault === one.id} onChange={() => setVault(one.id)} />
              {one.name}
            </label>
          ))}
        </fieldset>
      ) : null}
      {step === "connecting" ? (
        <div className="flex items-center gap-2 text-[14px] text-ink-2" aria-live="polite">
          <Spinner /> {progress ? progressLine(progress) : `Connecting ${name}…`}
        </div>
      ) : null}
      {step === "done" ? <p className="whitespace-pre-line text-[14px] text-ink">{summary}</p> : null}
      {error ? (
        <p role="alert" className="mt-3 text-[13px] text-deny">
          {error}
        </p>
      ) : null}
      <div className="mt-5 flex justify-end gap-2">
        {step === "done" ? (
          <Button variant="primary" onClick={close}>
            Done
          </Button>
        ) : (
          <>
            <Button onClick={shut}>{step === "connecting" ? "Cancel" : "Close"}</Button>
            {step !== "service" && step !== "connecting" ? (
              <Button variant="primary" disabled={!enabled} busy={busy} onClick={() => void next()}>
                {step === "vault" ? "Connect" : "Continue"}
              </Button>
            ) : null}
          </>
        )}
      </div>
    </Dialog>
  );
}
