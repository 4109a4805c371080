// The account screen: the animated intro above a sign-up and log-in form. It hands the
// signed-in user to the frame, which then leaves it.
import { useState } from "react";
import { BareStrip } from "../shared/frame/BareStrip";
import { api, type AccountUser } from "../bridge/commands";
import { errorText } from "../bridge/ipc";
import { LogoWordmark } from "../glyphs/Glyph";
import { IntroHost, type StageLoader } from "../intro/IntroHost";
import { Button } from "../ui/Button";
import { cn } from "../ui/cn";
import { Field, TextInput } from "../ui/Field";

export type AccountMode = "sign-up" | "log-in";

export interface AccountFields {
  name: string;
  email: string;
  password: string;
}

export const minPassword = 8;

export function accountReady(mode: AccountMode, fields: AccountFields): boolean {
  if (fields.email.trim() === "" || fields.password.length < minPassword) return false;
  return mode === "log-in" || fields.name.trim() !== "";
}

export function AccountScreen({ onSignedIn, loadStage }: { onSignedIn: (user: AccountUser) => void; loadStage?: StageLoader | null }) {
  const [mode, setMode] = useState<AccountMode>("sign-up");
  const [fields, setFields] = useState<AccountFields>({ name: "", email: "", password: "" });
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const ready = accountReady(mode, fields);
  const signUp = mode === "sign-up";
  const set = (change: Partial<AccountFields>) => setFields((f) => ({ ...f, ...change }));

  const submit = async (event: React.FormEvent) => {
    event.preventDefault();
    if (!ready || busy) return;
    setBusy(true);
    setFailure(null);
    try {
      const user = signUp
        ? await api.accountSignUp(fields.name, fields.email, fields.password)
        : await api.accountSignIn(fields.email, fields.password);
      onSignedIn(user);
    } catch (reason) {
      setFailure(errorText(reason));
      setBusy(false);
    }
  };

  return (
    <div className="flex h-full flex-col bg-void">
      <BareStrip />
      <div className="flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[640px] flex-col items-center gap-6 px-6 pb-10">
          <div className="w-full" style={{ height: "clamp(180px, 32vh, 330px)" }}>
            <IntroHost loadStage={loadStage} />
          </div>
          <div className="flex w-full max-w-[380px] flex-col items-center gap-4">
            <LogoWordmark size={28} />
            <p className="text-[14.5px] text-ink-2">{signUp ? "Create your account to get started." : "Welcome back. Log in to continue."}</p>
            <form onSubmit={submit} className="flex w-full flex-col gap-3 text-left">
              <div role="tablist" aria-label="Log in or sign up" className="grid grid-cols-2 gap-0.5 rounded-sm bg-fill p-0.5">
                {(["sign-up", "log-in"] as const).map((tab) => (
                  <button
                    key={tab}
                    type="button"
                    role="tab"
                    aria-selected={mode === tab}
                    disabled={busy}
                    onClick={() => {
                      setMode(tab);
                      setFailure(null);
                    }}
                    className={cn("h-8 rounded-[6px] text-[13px] text-ink-2", mode === tab && "bg-fill-strong font-medium text-ink")}
                  >
                    {tab === "sign-up" ? "Sign up" : "Log in"}
                  </button>
                ))}
              </div>
              {signUp ? (
                <Field label="Name" htmlFor="account-name">
                  <TextInput id="account-name" autoFocus autoComplete="name" value={fields.name} onChange={(e) => set({ name: e.target.value })} />
                </Field>
              ) : null}
              <Field label="Email" htmlFor="account-email">
                <TextInput
                  id="account-email"
                  type="email"
                  autoFocus={!signUp}
                  autoComplete="email"
                  value={fields.email}
                  onChange={(e) => set({ email: e.target.value })}
                />
              </Field>
              <Field label="Password" htmlFor="account-password" hint={signUp ? "At least 8 characters." : undefined}>
                <TextInput
                  id="account-password"
                  type="password"
                  autoComplete={signUp ? "new-password" : "current-password"}
                  value={fields.password}
                  onChange={(e) => set({ password: e.target.value })}
                />
              </Field>
              {failure ? (
                <p role="alert" className="selectable text-[13px] text-deny">
                  {failure}
                </p>
              ) : null}
              <Button variant="primary" size="lg" type="submit" busy={busy} disabled={!ready}>
                {signUp ? "Create account" : "Log in"}
              </Button>
            </form>
          </div>
        </div>
      </div>
    </div>
  );
}
