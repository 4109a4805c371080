// The WhatsApp step of the connect wizard: what WhatsApp's data on this computer holds (asked
// when shown and on "Check again"), ready once some was found, or the way to import an
// exported chat instead.
import { useEffect, useState } from "react";
import { connections, files } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { ErrorLine } from "./StepAction";
import { helpLinks, whatsappView, type WhatsappStatus } from "./wizard";

export function WhatsAppStep({ ready, importChat, now = () => new Date() }: { ready: (on: boolean) => void; importChat: () => void; now?: () => Date }) {
  const [status, setStatus] = useState<WhatsappStatus | null>(null);
  const [asking, setAsking] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const ask = async () => {
    setAsking(true);
    setError(null);
    try {
      const answer = (await connections.whatsappStatus()) as WhatsappStatus;
      setStatus(answer);
      ready(!!answer.found);
    } catch (reason) {
      setStatus(null);
      setError(errorText(reason));
      ready(false);
    }
    setAsking(false);
  };

  useEffect(() => void ask(), []);

  const view = status ? whatsappView(status, now()) : null;
  return (
    <div className="flex flex-col gap-3">
      <section className="flex flex-col gap-2" aria-label="Sync from WhatsApp on this computer">
        <h3 className="font-medium text-ink">Sync from WhatsApp on this computer</h3>
        <p>Pemrik reads the chats WhatsApp for Mac keeps on this computer and keeps them up to date. There is no sign-in, and Pemrik never contacts WhatsApp or sends anything.</p>
        {asking ? <p>Looking for WhatsApp on this computer…</p> : null}
        {!asking && view?.found ? <p>{view.found}</p> : null}
        {!asking && view?.stale ? <p>WhatsApp hasn't been open for a while, so newer messages aren't on this computer yet. Pemrik can open it in the background for you: that's on the next step.</p> : null}
        {!asking && view?.missing ? <p>{view.missing}</p> : null}
        {!asking ? <ErrorLine text={view?.problem ?? null} /> : null}
        {!asking && view && !view.found && view.recheck ? (
          <div className="flex gap-2">
            {view.download ? (
              <Button size="sm" onClick={() => files.openLink(helpLinks.whatsappDownload).catch((reason) => setError(errorText(reason)))}>
                Get WhatsApp for Mac
              </Button>
            ) : null}
            <Button size="sm" onClick={() => void ask()}>
              Check again
            </Button>
          </div>
        ) : null}
        <ErrorLine text={error} />
      </section>
      <section className="flex flex-col gap-2" aria-label="Or import an exported chat">
        <h3 className="font-medium text-ink">Or import an exported chat</h3>
        <p>Export one chat at a time from your phone. It works without WhatsApp for Mac and reaches further back, and both ways file a chat in the same folder without doubling its messages.</p>
        <div>
          <Button size="sm" onClick={importChat}>
            Import an exported chat
          </Button>
        </div>
      </section>
    </div>
  );
}
