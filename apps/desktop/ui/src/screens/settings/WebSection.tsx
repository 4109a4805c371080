// The Settings panel "Claude & ChatGPT on the web": web access's state, the user's switch,
// and the one-time ngrok token setup. Each app's own link is on the AI access screen.
import { ExternalLink, Globe } from "lucide-react";
import { useEffect, useState } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { ai, api, type WebStatus } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { TextInput } from "../../ui/Field";
import { Spinner } from "../../ui/Spinner";
import { Switch } from "../../ui/Switch";

const pages = {
  signUp: "https://dashboard.ngrok.com/signup",
  token: "https://dashboard.ngrok.com/get-started/your-authtoken",
  endpoints: "https://dashboard.ngrok.com/endpoints",
};

export function WebSection({ ctx }: { ctx: ScreenContext }) {
  const { version, error, refresh, navigate } = ctx;
  const [status, setStatus] = useState<WebStatus | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [token, setToken] = useState("");
  const [different, setDifferent] = useState(false);
  const [running, setRunning] = useState<"switch" | "token" | null>(null);

  useEffect(() => {
    let alive = true;
    ai.webStatus().then(
      (reply) => {
        if (!alive) return;
        setStatus(reply);
        setFailure(null);
      },
      (reason) => {
        if (!alive) return;
        setStatus(null);
        setFailure(errorText(reason));
      },
    );
    return () => {
      alive = false;
    };
  }, [version]);

  const run = async (action: "switch" | "token", command: () => Promise<WebStatus>) => {
    setRunning(action);
    try {
      const reply = await command();
      setStatus(reply);
      if (reply.error) error(reply.error);
      refresh();
    } catch (reason) {
      error(errorText(reason) || "Something went wrong.");
    }
    setRunning(null);
  };
  const open = (url: string) => void api.openLink(url).catch((reason) => error(errorText(reason)));
  const save = () =>
    run("token", async () => {
      const saved = await ai.setNgrokToken(token);
      setToken("");
      setDifferent(false);
      return saved.enabled ? saved : ai.setWebAccess(true);
    });

  const heading = (
    <h2 id="settings-web" className="flex items-center gap-2 text-[15px] font-semibold text-ink">
      <Globe className="size-4" aria-hidden /> Claude &amp; ChatGPT on the web
    </h2>
  );
  if (!status) {
    if (!failure) return null;
    return (
      <section aria-labelledby="settings-web" className="rounded-md border border-line bg-panel p-4">
        {heading}
        <p className="mt-2 text-[14px] text-deny">Pemrik couldn't check this: {failure}</p>
      </section>
    );
  }
  return (
    <section aria-labelledby="settings-web" className="flex flex-col gap-3 rounded-md border border-line bg-panel p-4">
      <div className="flex items-center justify-between gap-3">
        {heading}
        <div className="flex items-center gap-2">
          {running === "switch" ? <Spinner className="size-4" /> : null}
          <Switch
            on={status.enabled}
            label="Let AI apps on the web reach Pemrik"
            disabled={running !== null || status.mode === "off"}
            onChange={(on) => void run("switch", () => ai.setWebAccess(on))}
          />
        </div>
      </div>
      <p className="text-[13.5px] text-ink-2">
        Lets Claude and ChatGPT on the web, and on your phone, search your drive while Pemrik is open. Each AI app gets its own link and sees only what you switch on for it.
        Turn this off and nothing outside this computer can reach your drive.
      </p>
      {status.enabled ? (
        <p className="flex items-center gap-2 text-[13.5px]">
          {status.online ? (
            <>
              <span className="size-2 rounded-full bg-allow" aria-hidden /> <span className="text-ink">On</span>
              <span className="text-ink-2">· {(status.url ?? "").replace(/^https:\/\//, "")}</span>
            </>
          ) : status.error ? (
            <>
              <span className="size-2 shrink-0 rounded-full bg-deny" aria-hidden /> <span className="text-deny">{status.error}</span>
            </>
          ) : (
            <>
              <Spinner className="size-4" /> <span className="text-ink-2">Opening…</span>
            </>
          )}
        </p>
      ) : null}
      {status.online ? (
        <p className="text-[13.5px] text-ink-2">
          Each AI's link is in{" "}
          <button type="button" className="text-data hover:underline" onClick={() => navigate({ name: "access" })}>
            AI access
          </button>
          , next to the vaults it can see.
        </p>
      ) : null}
      {status.mode === "ngrok" && (!status.has_token || different) ? (
        <div className="rounded-md border border-line p-3">
          <h3 className="text-[14px] font-medium text-ink">One-time setup, with your own free ngrok account</h3>
          <ol className="mt-2 flex list-decimal flex-col gap-2 pl-5 text-[13.5px] text-ink-2">
            <li>
              <Button size="sm" variant="text" onClick={() => open(pages.signUp)}>
                Create a free ngrok account <ExternalLink className="size-3.5" aria-hidden />
              </Button>{" "}
              (signing in with Google is quickest).
            </li>
            <li>
              <Button size="sm" variant="text" onClick={() => open(pages.token)}>
                Open your token page <ExternalLink className="size-3.5" aria-hidden />
              </Button>{" "}
              and copy the token.
            </li>
            <li className="flex flex-wrap items-center gap-2">
              Paste it here:
              <TextInput
                aria-label="ngrok token"
                className="h-8 w-[300px]"
                spellCheck={false}
                placeholder="2abc…_3XyZ…"
                value={token}
                onChange={(event) => setToken(event.target.value)}
              />
              <Button size="sm" variant="primary" busy={running === "token"} disabled={running !== null || token.trim() === ""} onClick={() => void save()}>
                Save
              </Button>
            </li>
          </ol>
          <p className="mt-2 text-[12.5px] text-ink-3">The token is kept in this computer's keyring. Pemrik only uses it to open your tunnel.</p>
        </div>
      ) : null}
      {status.mode === "ngrok" && status.has_token && !different ? (
        <div className="flex gap-2">
          <Button size="sm" onClick={() => setDifferent(true)}>
            Use a different ngrok token
          </Button>
          <Button size="sm" onClick={() => open(pages.endpoints)}>
            Your ngrok account <ExternalLink className="size-3.5" aria-hidden />
          </Button>
        </div>
      ) : null}
      {status.mode === "relay" ? <p className="text-[13.5px] text-ink-2">Connects through your Pemrik relay.</p> : null}
      {status.mode === "off" ? <p className="text-[13.5px] text-ink-2">Web access is turned off for this Pemrik.</p> : null}
    </section>
  );
}
