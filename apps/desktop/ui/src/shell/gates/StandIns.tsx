// The full-window gate screens in their simplest working form: each takes what the shell
// hands it and calls back the same way the finished screens will.
import { useState } from "react";
import { api, type AccountUser } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Logo } from "../../glyphs/Glyph";
import { Button } from "../../ui/Button";
import { Field, TextInput } from "../../ui/Field";
import { BareStrip } from "../Layout";

function Gate({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <div className="flex h-full flex-col bg-void">
      <BareStrip />
      <div className="flex flex-1 items-center justify-center p-8">
        <div className="flex w-full max-w-[420px] flex-col items-center gap-4 text-center">
          <Logo size={56} animated />
          <h1 className="text-[22px] font-semibold text-ink">{title}</h1>
          {children}
        </div>
      </div>
    </div>
  );
}

export function AccountGate({ onSignedIn }: { onSignedIn: (user: AccountUser) => void }) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const signIn = async (event: React.FormEvent) => {
    event.preventDefault();
    setBusy(true);
    setFailure(null);
    try {
      onSignedIn(await api.accountSignIn(email, password));
    } catch (reason) {
      setFailure(errorText(reason));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Gate title="Log in to Pemrik">
      <form onSubmit={signIn} className="flex w-full flex-col gap-3 text-left">
        <Field label="Email" htmlFor="account-email">
          <TextInput id="account-email" type="email" value={email} onChange={(e) => setEmail(e.target.value)} disabled={busy} />
        </Field>
        <Field label="Password" htmlFor="account-password">
          <TextInput id="account-password" type="password" value={password} onChange={(e) => setPassword(e.target.value)} disabled={busy} />
        </Field>
        {failure ? (
          <p role="alert" className="text-[13px] text-deny">
            {failure}
          </p>
        ) : null}
        <Button variant="primary" type="submit" busy={busy}>
          Log in
        </Button>
      </form>
    </Gate>
  );
}

export function DriveErrorGate({ error, retry }: { error: string; retry: () => void }) {
  return (
    <Gate title="Pemrik can't open your drive">
      <p role="alert" className="selectable text-[14.5px] text-ink-2">
        {error}
      </p>
      <Button onClick={retry}>Try again</Button>
    </Gate>
  );
}

export function LockedGate({
  locked,
  onUnlocked,
  error,
}: {
  locked: "you" | "no-key";
  onUnlocked: () => void;
  error: (text: string) => void;
}) {
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const unlock = async () => {
    setBusy(true);
    try {
      await api.unlockDrive(locked === "no-key" ? key : null);
      onUnlocked();
    } catch (reason) {
      error(errorText(reason));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Gate title="Your drive is locked">
      {locked === "no-key" ? (
        <Field label="Recovery key" htmlFor="recovery-key">
          <TextInput id="recovery-key" value={key} onChange={(e) => setKey(e.target.value)} disabled={busy} />
        </Field>
      ) : (
        <p className="text-[14.5px] text-ink-2">You locked it. Unlock it to use it again.</p>
      )}
      <Button variant="primary" onClick={unlock} busy={busy}>
        Unlock
      </Button>
    </Gate>
  );
}

export function FirstRunGate({ root, create }: { root: string; create: (wholeMac: boolean, photos: boolean) => Promise<void> }) {
  const [busy, setBusy] = useState(false);
  const start = async () => {
    setBusy(true);
    try {
      await create(false, false);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Gate title="One memory. Any AI.">
      <p className="text-[14.5px] text-ink-2">
        Your drive will live in <span className="selectable font-mono text-[13px]">{root}</span>.
      </p>
      <Button variant="primary" onClick={start} busy={busy}>
        Create my drive
      </Button>
    </Gate>
  );
}
