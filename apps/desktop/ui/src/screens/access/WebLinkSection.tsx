// One app's web link on the AI access screen: the steps to use it in Claude, ChatGPT or any
// other app while web access runs, a new link on request, or how to turn web access on.
import { Check, Globe, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { api, type WebStatus } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { splitLink } from "./format";

export type WebForm = "claude" | "chatgpt" | "other";

export function WebLinkSection({ ctx, app, appName, form }: { ctx: ScreenContext; app: string; appName: string; form: WebForm }) {
  const { version, error, toast, refresh, navigate } = ctx;
  const [status, setStatus] = useState<WebStatus | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [link, setLink] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let alive = true;
    api.webStatus().then(
      (reply) => {
        if (!alive) return;
        setStatus(reply);
        setFailure(null);
      },
      (reason) => alive && setFailure(errorText(reason)),
    );
    return () => {
      alive = false;
    };
  }, [version]);

  useEffect(() => {
    let alive = true;
    if (!status?.online) {
      setLink(null);
      return;
    }
    api.webLink(app).then(
      (reply) => {
        if (!alive) return;
        setLink(reply);
        setCopied(false);
      },
      (reason) => alive && error(errorText(reason)),
    );
    return () => {
      alive = false;
    };
  }, [status, app, error]);

  if (failure) return <p className="text-[13.5px] text-deny">Pemrik couldn't check whether it can be reached from outside this computer: {failure}</p>;
  if (!status) return null;

  const copy = async (text: string) => {
    await api.copyText(text);
    setCopied(true);
  };
  const copyLink = async () => {
    if (!link) return;
    try {
      await copy(link);
      toast("Link copied");
    } catch (reason) {
      error(errorText(reason));
    }
  };
  const newLink = async () => {
    setBusy(true);
    try {
      const fresh = await api.resetWebLink(app);
      setLink(fresh);
      if (fresh) await copy(fresh);
      toast("New link copied — the old one no longer works");
    } catch (reason) {
      error(errorText(reason));
    }
    setBusy(false);
    setAsking(false);
  };
  const turnOn = async () => {
    try {
      const reply = await api.setWebAccess(true);
      setStatus(reply);
      if (reply.error) error(reply.error);
      refresh();
    } catch (reason) {
      error(errorText(reason));
    }
  };

  let body;
  if (status.online) {
    const parts = link ? splitLink(link) : null;
    body = (
      <>
        <ol className="flex list-decimal flex-col gap-3 pl-5 text-[14px] text-ink-2">
          <li>
            Copy {appName}'s link.
            <div className="mt-2 flex items-center gap-2">
              <code className="min-w-0 flex-1 truncate rounded-sm border border-line bg-fill px-2 py-1.5 font-mono text-[12.5px] text-ink">{link ?? "…"}</code>
              <Button size="sm" disabled={!link} onClick={() => void copyLink()}>
                {copied ? (
                  <>
                    <Check className="size-4" aria-hidden /> Copied
                  </>
                ) : (
                  "Copy link"
                )}
              </Button>
            </div>
          </li>
          {form === "claude" ? (
            <>
              <li>In Claude, open Customize → Connectors → Add custom connector.</li>
              <li>Paste the link and choose No sign-in.</li>
            </>
          ) : form === "chatgpt" ? (
            <>
              <li>In ChatGPT, open Settings → Apps &amp; Connectors and turn on Developer mode.</li>
              <li>Choose Create and paste the link.</li>
            </>
          ) : (
            <li>
              Give it to {appName}.
              <ul className="mt-1 list-disc pl-5">
                <li>If it can add an MCP server or connector: paste the link as the server's address. It needs no sign-in.</li>
                <li>If it only makes web requests, like your own assistant or a script: give it the link. Opening the link tells it what it may do and how.</li>
              </ul>
            </li>
          )}
          <li>Keep Pemrik open on this computer. The link works only while it is.</li>
        </ol>
        {form === "other" && link && parts ? (
          <details className="mt-3 text-[13px] text-ink-2">
            <summary className="cursor-pointer">Technical details</summary>
            <p className="mt-1 font-mono text-[12px]">GET {link}/api lists every tool and its arguments.</p>
            <p className="font-mono text-[12px]">POST {link}/api/&lt;tool&gt; runs one, with its arguments as JSON.</p>
            <p className="font-mono text-[12px]">
              To keep the key out of the address, call {parts.base}/api/… with the header Authorization: Bearer {parts.key}.
            </p>
          </details>
        ) : null}
        <div className="mt-3 flex items-center justify-between gap-3">
          <p className="text-[13px] text-ink-3">Anyone with this link gets the access above, so keep it to yourself.</p>
          <Button size="sm" variant="ghost" onClick={() => setAsking(true)}>
            <RefreshCw className="size-4" aria-hidden /> New link
          </Button>
        </div>
        <Dialog
          open={asking}
          title={`New link for ${appName}?`}
          close={() => !busy && setAsking(false)}
          footer={<DialogFooter cancel={() => setAsking(false)} confirm={() => void newLink()} label="Make and copy new link" busy={busy} />}
        >
          <p className="text-[14px] text-ink-2">
            The current link stops working right away, so {appName} can't reach Pemrik from outside this computer until you give it the new link. Do this if a link was shared by mistake.
          </p>
        </Dialog>
      </>
    );
  } else if (status.mode === "off") {
    body = (
      <p className="text-[14px] text-ink-2">
        Reaching Pemrik from outside this computer is turned off. To allow it, change <em>Web access</em> under Features in{" "}
        <button type="button" className="text-data hover:underline" onClick={() => navigate({ name: "settings" })}>
          Settings
        </button>
        .
      </p>
    );
  } else if (status.mode === "ngrok" && !status.has_token) {
    body = (
      <p className="text-[14px] text-ink-2">
        Pemrik can't be reached from outside this computer yet. That takes a one-time setup with a free ngrok account:{" "}
        <button type="button" className="text-data hover:underline" onClick={() => navigate({ name: "settings" })}>
          set it up in Settings
        </button>
        , under <em>Claude &amp; ChatGPT on the web</em>. Then {appName}'s link appears here.
      </p>
    );
  } else {
    body = (
      <div className="flex items-center justify-between gap-3">
        <p className="text-[14px] text-ink-2">
          {status.error ?? "Pemrik can't be reached from outside this computer yet."} Turn that on and {appName}'s link appears here.
        </p>
        <Button variant="primary" size="sm" onClick={() => void turnOn()}>
          {status.enabled ? "Try again" : "Turn it on"}
        </Button>
      </div>
    );
  }
  if (form === "other") return <div>{body}</div>;
  return (
    <div className="rounded-md border border-line p-4">
      <h4 className="mb-3 flex items-center gap-2 text-[14px] font-semibold text-ink">
        <Globe className="size-4" aria-hidden /> Use {appName} on the web and your phone
      </h4>
      {body}
    </div>
  );
}
