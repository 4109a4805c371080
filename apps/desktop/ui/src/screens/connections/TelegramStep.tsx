// The Telegram sign-in of the connect wizard: the phone number (with the user's own Telegram
// app when none is set up), the code Telegram sends and, for two-step verification, the
// password; `busy` while an action runs and `ready` once Telegram accepted the sign-in.
import { useState } from "react";
import { connections, files, type TelegramSignInStep } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { ErrorLine, useStepAction } from "./StepAction";
import { helpLinks, telegramSends, type TelegramStage } from "./wizard";

export function TelegramStep({ configured, busy, ready }: { configured: boolean; busy: (on: boolean) => void; ready: () => void }) {
  const [stage, setStage] = useState<TelegramStage>("phone");
  const [apiId, setApiId] = useState("");
  const [apiHash, setApiHash] = useState("");
  const [phone, setPhone] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [hint, setHint] = useState<string | null>(null);
  const { busy: working, error, setError, run } = useStepAction(busy);

  const answered = (next: TelegramSignInStep) => {
    setCode("");
    setPassword("");
    if (next.password) {
      setHint(next.hint);
      setStage("password");
    } else ready();
  };
  const act = () =>
    run(async () => {
      if (stage === "phone") {
        if (!configured) await connections.setTelegramApp(Number(apiId.trim()), apiHash.trim());
        await connections.telegramSendCode(phone);
        setStage("code");
      } else if (stage === "code") answered(await connections.telegramCode(code));
      else answered(await connections.telegramPassword(password));
    });
  const enabled = telegramSends(stage, { configured, apiId, apiHash, phone, code, password });

  const field = (label: string, value: string, set: (text: string) => void, extra: { type?: string; placeholder?: string; numeric?: boolean } = {}) => (
    <label className="flex flex-col gap-1">
      {label}
      <input
        type={extra.type ?? "text"}
        inputMode={extra.numeric ? "numeric" : undefined}
        placeholder={extra.placeholder}
        value={value}
        disabled={working}
        onChange={(e) => set(e.target.value)}
        className="h-9 rounded-sm border border-line-strong px-2"
      />
    </label>
  );

  return (
    <div className="flex flex-col gap-2">
      <p>Pemrik signs in like Telegram Desktop. It reads your chats and never sends messages. End the session any time under Telegram Settings → Devices.</p>
      {stage === "phone" ? (
        <>
          {!configured ? (
            <>
              <p>
                Create an app at{" "}
                <Button variant="text" onClick={() => void files.openLink(helpLinks.telegramApps).catch((reason) => setError(errorText(reason)))}>
                  {helpLinks.telegramApps}
                </Button>
                , then copy its details here.
              </p>
              {field("api_id", apiId, setApiId, { numeric: true })}
              {field("api_hash", apiHash, setApiHash, { type: "password" })}
            </>
          ) : null}
          {field("Phone number", phone, setPhone, { type: "tel", placeholder: "+1 555 010 0100" })}
        </>
      ) : null}
      {stage === "code" ? (
        <>
          {field("Code", code, setCode, { numeric: true })}
          <p className="text-[12px] text-ink-3">Telegram sent this to your Telegram app, or by text message.</p>
        </>
      ) : null}
      {stage === "password" ? (
        <>
          {field("Two-step verification password", password, setPassword, { type: "password" })}
          {hint ? <p className="text-[12px] text-ink-3">{hint}</p> : null}
        </>
      ) : null}
      <div>
        <Button variant="primary" busy={working} disabled={!enabled} onClick={() => void act()}>
          {stage === "phone" ? "Send code" : "Sign in"}
        </Button>
      </div>
      <ErrorLine text={error} />
    </div>
  );
}
