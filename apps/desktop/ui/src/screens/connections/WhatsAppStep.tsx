// The WhatsApp step of the connect wizard: WhatsApp has no app for this computer, so the chats
// come from the copied databases of WhatsApp for Mac. The person chooses the copied
// folder (remembered in the settings); the step says what it holds (asked when shown, after
// a choice and on "Check again"), is ready once chats were found, or leads to importing an
// exported chat instead.
import { useEffect, useState } from "react";
import { connections, files } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { ErrorLine } from "./StepAction";
import { copiedWhatsappTitle, whatsappView, type WhatsappStatus } from "./wizard";

export function WhatsAppStep({ ready, importChat, now = () => new Date() }: { ready: (on: boolean) => void; importChat: () => void; now?: () => Date }) {
  const [status, setStatus] = useState<WhatsappStatus | null>(null);
  const [asking, setAsking] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const ask = async () => {
    setAsking(true);
    setError(null);
    try {
      const answer = await connections.whatsappStatus();
      setStatus(answer);
      ready(!!answer.found);
    } catch (reason) {
      setStatus(null);
      setError(errorText(reason));
      ready(false);
    }
    setAsking(false);
  };

  const choose = async () => {
    setError(null);
    try {
      const folder = await files.pickFolder(copiedWhatsappTitle);
      if (!folder) return;
      await connections.setWhatsappFolder(folder);
    } catch (reason) {
      setError(errorText(reason));
      return;
    }
    await ask();
  };

  useEffect(() => void ask(), []);

  const view = status ? whatsappView(status, now()) : null;
  return (
    <div className="flex flex-col gap-3">
      <section className="flex flex-col gap-2" aria-label="Sync chats copied from WhatsApp for Mac">
        <h3 className="font-medium text-ink">Sync chats copied from WhatsApp for Mac</h3>
        <p>
          WhatsApp has no app for this computer, but the chats WhatsApp for Mac keeps can be read here: copy its folder and choose it. Pemrik brings
          the chats in and again each time you copy the folder anew. There is no sign-in, and Pemrik never contacts WhatsApp or sends anything.
        </p>
        <div className="flex items-center gap-2">
          <span>Folder:</span>
          <span className="truncate text-ink">{view?.folder ?? "Nothing chosen"}</span>
          <Button size="sm" disabled={asking} onClick={() => void choose()}>
            Choose folder…
          </Button>
          {!asking && view && !view.found && view.recheck ? (
            <Button size="sm" onClick={() => void ask()}>
              Check again
            </Button>
          ) : null}
        </div>
        {asking ? <p>Looking at the copied chats…</p> : null}
        {!asking && view?.found ? <p>{view.found}</p> : null}
        {!asking && view?.stale ? <p>The newest of these chats is more than a day old. For newer messages, copy the folder of WhatsApp for Mac again.</p> : null}
        {!asking && view?.missing ? <p>{view.missing}</p> : null}
        {!asking ? <ErrorLine text={view?.problem ?? null} /> : null}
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
