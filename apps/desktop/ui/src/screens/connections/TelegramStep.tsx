// The Telegram sign-in of the connect wizard: the user's own Telegram app when none is set
// up, then the phone number, the code Telegram sends and, for two-step verification, the
// password; `ready` once Telegram accepted the sign-in.
import { useState } from "react";
import { connections } from "../../bridge/commands";
import { Button } from "../../ui/Button";
import { ErrorLine, useStepAction } from "./StepAction";

type Asked = "app" | "phone" | "code" | "password";

export function TelegramStep({ configured, ready }: { configured: boolean; ready: () => void }) {
  const [asked, setAsked] = useState<Asked>(configured ? "phone" : "app");
  const [apiId, setApiId] = useState("");
  const [apiHash, setApiHash] = useState("");
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [hint, setHint] = useState<string | null>(null);
  const { busy, error, run: step } = useStepAction();
  const answered = (reply: unknown) => {
    const next = reply as { password: boolean; hint: string | null };
    if (next.password) {
      setHint(next.hint);
      setAsked("password");
    } else ready();
  };

  const field = (label: string, value: string, set: (text: string) => void, type = "text") => (
    <label className="flex flex-col gap-1">
      {label}
      <input type={type} value={value} onChange={(e) => set(e.target.value)} className="h-9 rounded-sm border border-line-strong px-2" />
    </label>
  );

  return (
    <div className="flex flex-col gap-2">
      {asked === "app" ? (
        <>
          <p>Add your own Telegram app's api_id and api_hash from Telegram's developer site.</p>
          {field("api_id", apiId, setApiId)}
          {field("api_hash", apiHash, setApiHash)}
          <Button busy={busy} disabled={!apiId.trim() || !apiHash.trim()} onClick={() => void step(async () => {
            await connections.setTelegramApp(Number(apiId.trim()), apiHash);
            setAsked("phone");
          })}>
            Save
          </Button>
        </>
      ) : null}
      {asked === "phone" ? (
        <>
          {field("Phone number", phone, setPhone)}
          <Button busy={busy} disabled={!phone.trim()} onClick={() => void step(async () => {
            await connections.telegramSendCode(phone);
            setAsked("code");
          })}>
            Send code
          </Button>
        </>
      ) : null}
      {asked === "code" ? (
        <>
          {field("Code from Telegram", code, setCode)}
          <Button busy={busy} disabled={!code.trim()} onClick={() => void step(async () => answered(await connections.telegramCode(code)))}>
            Sign in
          </Button>
        </>
      ) : null}
      {asked === "password" ? (
        <>
          {hint ? <p>Hint: {hint}</p> : null}
          {field("Two-step verification password", password, setPassword, "password")}
          <Button busy={busy} disabled={!password} onClick={() => void step(async () => answered(await connections.telegramPassword(password)))}>
            Sign in
          </Button>
        </>
      ) : null}
      <ErrorLine text={error} />
    </div>
  );
}
