// The "Answers" section, on the Settings page and on the Ask screen while no AI can answer:
// which AI answers Ask questions (the ChatGPT plan, Claude
// Code, the Anthropic API or another OpenAI-style service) and what each one needs: the
// ChatGPT sign-in, the Claude Code tool, the Anthropic key, and the services' keys, addresses
// and models, with the dialogs that add them. It keeps only what it last read.
import { Check, Plus, X } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import {
  ai,
  api,
  models as modelCommands,
  type AiStatus,
  type ClaudeCodeStatus,
  type EndpointStatus,
  type ModelList,
  type ServiceModel,
} from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { chatgptOnDark } from "../../glyphs/ai";
import { Glyph } from "../../glyphs/Glyph";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { Field, TextInput } from "../../ui/Field";
import { Spinner } from "../../ui/Spinner";
import { cn } from "../../ui/cn";
import {
  addressShown,
  anthropicKeyPage,
  claudeAccountMethod,
  claudeCodeDefault,
  contextWindowText,
  exampleAddress,
  label,
  matching,
  modelHint,
  needsKey,
  presets,
  proposeName,
  services,
  shownAtOnce,
} from "./answers";

type DialogState = { kind: "key"; name: string } | { kind: "model"; name: string } | { kind: "add" } | null;

const failed = (reason: unknown) => errorText(reason) || "Something went wrong.";

// What the section needs of the screen that shows it: the shell's data version, its notices
// and a way to read the shell's data again after a change.
export interface AnswersHost {
  version: number;
  error: (text: string) => void;
  toast: (text: string) => void;
  refresh: () => void;
}

export function AnswersSection({ ctx }: { ctx: AnswersHost }) {
  const { version, error, toast, refresh: refreshShell } = ctx;
  const [status, setStatus] = useState<AiStatus | null>(null);
  const [list, setList] = useState<ModelList | null>(null);
  const [plan, setPlan] = useState<[string, string][]>([]);
  const [claude, setClaude] = useState<ClaudeCodeStatus | null>(null);
  const [keyText, setKeyText] = useState("");
  const [busy, setBusy] = useState<"chatgpt" | "key" | "check" | null>(null);
  const [dialog, setDialog] = useState<DialogState>(null);

  const load = useCallback(async () => {
    try {
      const [read, listed] = await Promise.all([ai.aiStatus(), modelCommands.list()]);
      setStatus(read);
      setList(listed);
      setPlan(read.chatgpt.plan ? await ai.chatgptModels().catch(() => []) : []);
    } catch (reason) {
      error(failed(reason));
    }
  }, [error]);
  const readClaude = useCallback(async () => setClaude(await ai.claudeCodeStatus()), []);

  useEffect(() => {
    void load();
  }, [load, version]);
  useEffect(() => {
    void readClaude().catch(() => setClaude({ installed: false, version: null, signed_in: false, email: null, plan: null, method: null }));
  }, [readClaude]);

  const refresh = async () => {
    await load();
    refreshShell();
  };
  // Runs a change; its failure is an error notice and the section stays as it was.
  const change = async (command: () => Promise<unknown>) => {
    try {
      await command();
      await refresh();
      return true;
    } catch (reason) {
      error(failed(reason));
      return false;
    }
  };

  if (!status) return null;
  const provider = status.provider;
  const signIn = async (allowPlan: boolean) => {
    setBusy("chatgpt");
    try {
      const reply = await ai.chatgptSignIn(allowPlan);
      await refresh();
      toast(reply.plan ? "Signed in — answers now use your ChatGPT plan" : "Signed in, but this account's plan can't be used here");
    } catch (reason) {
      error(failed(reason));
    }
    setBusy(null);
  };
  const checkAgain = async () => {
    setBusy("check");
    try {
      await readClaude();
      await refresh();
    } catch (reason) {
      error(failed(reason));
    }
    setBusy(null);
  };
  const saveKey = async () => {
    setBusy("key");
    if (await change(() => ai.setAiKey(keyText))) {
      setKeyText("");
      toast("Saved — ask away");
    }
    setBusy(null);
  };

  const claudeModels = list?.models.filter((m) => m.provider === "claudecode") ?? [];
  const serviceModels = list?.models.filter((m) => m.provider === "compatible") ?? [];
  const readyService = serviceModels.filter((m) => m.readiness === "ready");
  const chosenService = serviceModels.find((m) => m.id === status.compatible_model);
  const { shown, offered } = list ? services(list, status.compatible_model) : { shown: [], offered: [] };
  const hasAnthropicKey = list?.has_anthropic_key ?? status.has_key;
  const claudeReady = !!claude?.installed && claude.signed_in;

  return (
    <section aria-labelledby="settings-answers" className="flex flex-col gap-3 rounded-md border border-line bg-panel p-4">
      <h2 id="settings-answers" className="text-[15px] font-semibold text-ink">
        Answers
      </h2>
      <p className="text-[13.5px] text-ink-2">
        When you ask a question, the AI reads only the vaults you choose and answers with the files it used. Only what it reads is sent — never your whole drive.
      </p>

      <Card
        chosen={provider === "chatgpt"}
        radio="Answer with ChatGPT"
        enabled={status.chatgpt.plan}
        choose={() => void change(() => ai.setAiProvider("chatgpt"))}
        title="ChatGPT, with your ChatGPT plan"
        text="Uses your Plus or Pro plan — no API key. It doesn't give Pemrik your ChatGPT conversations."
      >
        {!status.chatgpt.signed_in ? (
          <Button variant="primary" disabled={busy === "chatgpt"} onClick={() => void signIn(false)}>
            <Glyph mark={chatgptOnDark} size={18} />
            {busy === "chatgpt" ? "Waiting for ChatGPT…" : "Continue with ChatGPT"}
          </Button>
        ) : (
          <>
            <p className="text-[13.5px] text-ink">
              Signed in as {status.chatgpt.email ?? "your ChatGPT account"}
              {status.chatgpt.plan ? " · Using ChatGPT plan" : " · this account's plan can't be used here"}
            </p>
            <ModelButtons
              items={plan.map(([id, name]) => ({ id, name, chosen: id === status.chatgpt_model }))}
              choose={(id, name) => void change(() => ai.setChatgptModel(id, name))}
            />
            <div className="flex flex-wrap gap-2">
              {!status.chatgpt.plan ? (
                <Button variant="primary" size="sm" busy={busy === "chatgpt"} onClick={() => void signIn(true)}>
                  Allow plan use
                </Button>
              ) : null}
              <Button size="sm" onClick={() => void api.openLink(status.manage_usage_url).catch((reason) => error(failed(reason)))}>
                Manage usage
              </Button>
              <Button
                variant="ghost"
                size="sm"
                onClick={() =>
                  void ai
                    .chatgptSignOut()
                    .catch((reason) => error(failed(reason)))
                    .finally(() => void refresh())
                }
              >
                Sign out
              </Button>
            </div>
          </>
        )}
      </Card>

      <Card
        chosen={provider === "claudecode"}
        radio="Answer with your Claude plan"
        enabled={claudeReady}
        choose={() => void change(() => modelCommands.setDefault(status.claude_code_model ?? claudeCodeDefault))}
        title="Claude, with your Claude plan"
        text="Uses your own Claude plan, with no API key. Pemrik runs Claude Code on this computer for each answer; you sign in to it yourself, and Pemrik never sees that sign-in."
      >
        {!claude ? (
          <p className="flex items-center gap-2 text-[13.5px] text-ink-2">
            <Spinner className="size-4" /> Looking for Claude Code…
          </p>
        ) : claudeReady ? (
          <>
            <p className="text-[13.5px] text-ink">
              Claude Code is signed in as {claude.email ?? "your account"}
              {claude.plan
                ? ` · ${claude.plan.charAt(0).toUpperCase()}${claude.plan.slice(1)} plan`
                : claude.method && claude.method !== claudeAccountMethod
                  ? " · with an API key, billed to that account"
                  : ""}
            </p>
            <ModelButtons
              items={claudeModels.map((m) => ({
                id: m.id,
                name: m.id === claudeCodeDefault ? "Your plan's default" : m.name,
                hint: m.id === claudeCodeDefault ? "Claude Code picks the model for your plan" : `Always the newest ${m.name}`,
                chosen: provider === "claudecode" && m.id === (status.claude_code_model ?? claudeCodeDefault),
              }))}
              choose={(id) => void change(() => modelCommands.setDefault(id))}
            />
            <p className="text-[13px] text-ink-2">
              Answers count toward your plan's limits, the same as using Claude Code yourself.{" "}
              <CheckAgain busy={busy === "check"} run={checkAgain} />
            </p>
          </>
        ) : (
          <>
            <p className="text-[13.5px] text-ink-2">
              {claude.installed
                ? "Claude Code is installed but not signed in. Signing in opens a terminal, where Claude Code takes you to Claude in your browser."
                : "Claude Code isn't installed on this computer. Install it, sign in with your Claude account, then check again."}
            </p>
            <div className="flex items-center gap-3">
              <Button variant="primary" size="sm" onClick={() => void ai.claudeCodeSignIn().catch((reason) => error(failed(reason)))}>
                {claude.installed ? "Sign in with Claude Code" : "Get Claude Code"}
              </Button>
              <CheckAgain busy={busy === "check"} run={checkAgain} />
            </div>
          </>
        )}
      </Card>

      <Card
        chosen={provider === "anthropic"}
        radio="Answer with Claude"
        enabled
        choose={() => void change(() => ai.setAiProvider("anthropic"))}
        title="Claude, with your Anthropic API key"
        text="Billed to your Anthropic account. The key is stored in this computer's keyring."
      >
        <ModelButtons
          items={status.models.map(([id, name]) => ({ id, name, chosen: id === status.model }))}
          choose={(id) => void change(() => ai.setAiModel(id))}
        />
        {hasAnthropicKey ? (
          <p className="flex items-center gap-2 text-[13.5px] text-ink">
            <Check className="size-4 text-allow" aria-hidden /> API key saved in your keyring
            <Button variant="ghost" size="sm" onClick={() => void change(() => ai.forgetAiKey())}>
              Remove
            </Button>
          </p>
        ) : (
          <Field label="Anthropic API key" htmlFor="anthropic-key" hint={`Make one under API keys in Anthropic's console: ${anthropicKeyPage}`}>
            <div className="flex gap-2">
              <TextInput id="anthropic-key" type="password" placeholder="sk-ant-…" value={keyText} onChange={(e) => setKeyText(e.target.value)} />
              <Button variant="primary" busy={busy === "key"} disabled={!keyText.trim()} onClick={() => void saveKey()}>
                Save
              </Button>
            </div>
          </Field>
        )}
      </Card>

      <Card
        chosen={provider === "compatible"}
        radio="Answer with another AI service"
        enabled={readyService.length > 0}
        choose={() => void change(() => modelCommands.setDefault((chosenService?.readiness === "ready" ? chosenService : readyService[0]).id))}
        title="Another AI service, with your own key"
        text="OpenRouter, OpenAI, Groq, Gemini, a model on this computer, or any service with an OpenAI-style API. Billed by that service. Keys are stored in this computer's keyring."
      >
        {shown.map((service) => (
          <ServiceRow
            key={service.name}
            service={service}
            models={serviceModels.filter((m) => m.endpoint === service.name)}
            custom={(id) => !!list?.models.find((m) => m.id === id && m.family === "custom")}
            answering={provider === "compatible" ? status.compatible_model : null}
            change={change}
            openKey={() => setDialog({ kind: "key", name: service.name })}
            openModels={() => setDialog({ kind: "model", name: service.name })}
          />
        ))}
        <div className="flex flex-wrap items-center gap-2 text-[13px] text-ink-2">
          Add a key:
          {offered.map((service) => (
            <Button key={service.name} size="sm" onClick={() => setDialog({ kind: "key", name: service.name })}>
              {label(service.name)}
            </Button>
          ))}
          <Button size="sm" onClick={() => setDialog({ kind: "add" })}>
            <Plus className="size-3.5" aria-hidden /> Another service
          </Button>
        </div>
        {!shown.some((s) => (s.name === "lmstudio" || s.name === "ollama") && s.running === true) ? (
          <p className="text-[13px] text-ink-3">
            To answer with a model on this computer, start LM Studio's local server (or Ollama). It appears here by itself, with no key.
          </p>
        ) : null}
      </Card>

      {dialog?.kind === "key" ? (
        <KeyDialog
          name={dialog.name}
          close={() => setDialog(null)}
          saved={async () => {
            await refresh();
            const fresh = await modelCommands.list();
            const has = fresh.models.some((m) => m.endpoint === dialog.name);
            setDialog(has ? null : { kind: "model", name: dialog.name });
          }}
          error={error}
        />
      ) : null}
      {dialog?.kind === "add" ? (
        <AddServiceDialog
          taken={(name) => !!list?.endpoints.some((e) => e.name === name)}
          close={() => setDialog(null)}
          added={async (name) => {
            await refresh();
            setDialog({ kind: "model", name });
          }}
        />
      ) : null}
      {dialog?.kind === "model" ? (
        <ModelDialog
          name={dialog.name}
          close={() => setDialog(null)}
          chosen={async (shownName) => {
            await refresh();
            setDialog(null);
            toast(`Answers now use ${shownName}`);
          }}
        />
      ) : null}
    </section>
  );
}

function Card({
  chosen,
  radio,
  enabled,
  choose,
  title,
  text,
  children,
}: {
  chosen: boolean;
  radio: string;
  enabled: boolean;
  choose: () => void;
  title: string;
  text: string;
  children: ReactNode;
}) {
  return (
    <div className={cn("flex flex-col gap-2 rounded-md border p-3", chosen ? "border-data" : "border-line")}>
      <label className="flex items-start gap-2">
        <input type="radio" name="answers-provider" aria-label={radio} checked={chosen} disabled={!enabled} onChange={choose} className="mt-1" />
        <span className="flex flex-col">
          <span className="text-[14px] font-semibold text-ink">{title}</span>
          <span className="text-[13px] text-ink-2">{text}</span>
        </span>
      </label>
      <div className="flex flex-col gap-2 pl-6">{children}</div>
    </div>
  );
}

function ModelButtons({
  items,
  choose,
}: {
  items: { id: string; name: string; chosen: boolean; hint?: string; disabled?: boolean; remove?: () => void }[];
  choose: (id: string, name: string) => void;
}) {
  if (items.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-2">
      {items.map((item) => (
        <span key={item.id} className="inline-flex items-center">
          <Button
            size="sm"
            variant={item.chosen ? "blue" : "default"}
            aria-pressed={item.chosen}
            title={item.hint}
            disabled={item.disabled}
            onClick={() => choose(item.id, item.name)}
          >
            {item.chosen ? <Check className="size-3.5" aria-hidden /> : null}
            {item.name}
          </Button>
          {item.remove ? (
            <button type="button" aria-label={`Remove ${item.name}`} title="Remove this model" onClick={item.remove} className="ml-1 text-ink-3 hover:text-deny">
              <X className="size-3.5" aria-hidden />
            </button>
          ) : null}
        </span>
      ))}
    </div>
  );
}

function CheckAgain({ busy, run }: { busy: boolean; run: () => Promise<void> }) {
  return (
    <button type="button" className="inline-flex items-center gap-1 underline" disabled={busy} onClick={() => void run()}>
      {busy ? <Spinner className="size-3.5" /> : null}
      Check again
    </button>
  );
}

function ServiceRow({
  service,
  models,
  custom,
  answering,
  change,
  openKey,
  openModels,
}: {
  service: EndpointStatus;
  models: ModelList["models"];
  custom: (id: string) => boolean;
  answering: string | null;
  change: (command: () => Promise<unknown>) => Promise<boolean>;
  openKey: () => void;
  openModels: () => void;
}) {
  const local = service.name === "lmstudio" || service.name === "ollama";
  const keyed = needsKey(service);
  const stopped = service.running === false;
  return (
    <div className="flex flex-col gap-2 rounded-sm border border-line p-2" aria-label={`${label(service.name)} service`} role="group">
      <div className="flex items-center justify-between gap-2 text-[13.5px]">
        <span>
          <span className="font-medium text-ink">{label(service.name)}</span>{" "}
          <span className="text-ink-3">{service.url ? addressShown(service.url) : ""}</span>
        </span>
        <span className="flex items-center gap-2">
          {service.has_key ? (
            <span className="flex items-center gap-1 text-ink">
              <Check className="size-4 text-allow" aria-hidden /> Key saved
            </span>
          ) : local || service.local ? (
            <span className={service.running ? "text-allow" : "text-ink-2"}>
              {service.running === true ? "Running on this computer" : service.running === false ? "Not running" : "On this computer"}
            </span>
          ) : (
            <Button variant="primary" size="sm" onClick={openKey}>
              Add key
            </Button>
          )}
          {service.has_key || !service.builtin ? (
            <Button
              variant="ghost"
              size="sm"
              title={service.builtin ? "Forget this key" : "Forget this service and its key"}
              onClick={() => void change(() => modelCommands.removeService(service.name))}
            >
              Remove
            </Button>
          ) : null}
        </span>
      </div>
      <ModelButtons
        items={models.map((m) => ({
          id: m.id,
          name: m.name,
          chosen: m.id === answering,
          hint: modelHint(m, service),
          disabled: m.readiness !== "ready",
          remove: custom(m.id) ? () => void change(() => modelCommands.removeModel(m.id)) : undefined,
        }))}
        choose={(id) => void change(() => modelCommands.setDefault(id))}
      />
      <div>
        <button
          type="button"
          disabled={keyed || stopped}
          title={stopped ? `Start ${label(service.name)} first` : undefined}
          onClick={openModels}
          className="inline-flex items-center gap-1 rounded-sm border border-dashed border-line-strong px-2 py-1 text-[13px] text-ink-2 disabled:opacity-50"
        >
          <Plus className="size-3.5" aria-hidden /> Add a model
        </button>
      </div>
    </div>
  );
}

function KeyDialog({ name, close, saved, error }: { name: string; close: () => void; saved: () => Promise<void>; error: (text: string) => void }) {
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const preset = presets[name];
  const save = async () => {
    if (!key.trim()) return;
    setBusy(true);
    try {
      await modelCommands.setKey(name, key);
      setKey("");
      await saved();
    } catch (reason) {
      error(failed(reason));
    }
    setBusy(false);
  };
  return (
    <Dialog
      open
      title={`${label(name)} key`}
      close={() => !busy && close()}
      footer={
        <>
          <Button onClick={close} disabled={busy}>
            Cancel
          </Button>
          <Button variant="primary" busy={busy} disabled={!key.trim()} onClick={() => void save()}>
            Save
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        {preset ? <p className="text-[13.5px] text-ink-2">{preset.description}</p> : null}
        <Field label="API key" htmlFor="service-key" hint="Stored in this computer's keyring. It is sent only to this service, with your questions.">
          <TextInput
            id="service-key"
            type="password"
            autoFocus
            value={key}
            onChange={(e) => setKey(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && void save()}
          />
        </Field>
        {preset?.keyPage ? (
          <Button variant="text" onClick={() => void api.openLink(preset.keyPage as string).catch((reason) => error(failed(reason)))}>
            Get a key from {preset.label}
          </Button>
        ) : null}
      </div>
    </Dialog>
  );
}

function AddServiceDialog({ taken, close, added }: { taken: (name: string) => boolean; close: () => void; added: (name: string) => Promise<void> }) {
  const [name, setName] = useState("");
  const [url, setUrl] = useState("");
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const proposal = proposeName(name);
  const exists = proposal !== "" && taken(proposal);
  const nameHint = exists ? "You already have a service with this name." : proposal && proposal !== name.trim() ? `Saved as “${proposal}”.` : undefined;
  const add = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await modelCommands.setUrl(proposal, url);
      if (key.trim()) await modelCommands.setKey(proposal, key);
      setKey("");
      await added(proposal);
    } catch (reason) {
      setFailure(failed(reason));
    }
    setBusy(false);
  };
  return (
    <Dialog
      open
      title="Add an AI service"
      close={() => !busy && close()}
      footer={
        <>
          <Button onClick={close} disabled={busy}>
            Cancel
          </Button>
          <Button variant="primary" busy={busy} disabled={!proposal || exists || !url.trim()} onClick={() => void add()}>
            Add
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <p className="text-[13.5px] text-ink-2">
          Any service that answers OpenAI-style requests works: a hosted one, your company's, or one running on this computer.
        </p>
        <Field label="Name" htmlFor="service-name" hint={nameHint}>
          <TextInput id="service-name" autoFocus placeholder="together" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label="Address" htmlFor="service-url" hint="The address its documentation gives for the OpenAI-style API, usually ending in /v1.">
          <TextInput id="service-url" placeholder={exampleAddress} value={url} onChange={(e) => setUrl(e.target.value)} />
        </Field>
        <Field label="API key" htmlFor="service-new-key" hint="Stored in this computer's keyring. Leave empty for a service on this computer.">
          <TextInput id="service-new-key" type="password" value={key} onChange={(e) => setKey(e.target.value)} />
        </Field>
        {failure ? (
          <p role="alert" className="text-[13.5px] text-deny">
            {failure}
          </p>
        ) : null}
      </div>
    </Dialog>
  );
}

function ModelDialog({ name, close, chosen }: { name: string; close: () => void; chosen: (shownName: string) => Promise<void> }) {
  const [offered, setOffered] = useState<ServiceModel[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [typed, setTyped] = useState("");
  const [adding, setAdding] = useState(false);
  useEffect(() => {
    let alive = true;
    modelCommands.serviceModels(name).then(
      (reply) => alive && setOffered(reply),
      (reason) => alive && setFailure(failed(reason)),
    );
    return () => {
      alive = false;
    };
  }, [name]);
  const add = async (model: ServiceModel) => {
    setAdding(true);
    setFailure(null);
    try {
      const id = await modelCommands.addModel(name, model);
      await modelCommands.setDefault(id);
      await chosen(model.name || model.id);
    } catch (reason) {
      setFailure(failed(reason));
    }
    setAdding(false);
  };
  const useTyped = () => typed.trim() && void add({ id: typed.trim(), name: "", context_window: null, tools: null });
  const found = offered ? matching(offered, text) : null;
  return (
    <Dialog open width={640} title={`Choose a model on ${label(name)}`} close={() => !adding && close()}>
      <div className="flex flex-col gap-3">
        {!offered && !failure ? (
          <p className="flex items-center gap-2 text-[13.5px] text-ink-2">
            <Spinner className="size-4" /> Asking {label(name)} for its models…
          </p>
        ) : null}
        {failure ? (
          <p role="alert" className="text-[13.5px] text-deny">
            {failure}
          </p>
        ) : null}
        {offered && found ? (
          <>
            <TextInput
              aria-label="Find a model"
              autoFocus
              placeholder={`Find a model (${offered.length.toLocaleString()} offered)…`}
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
            <div className="flex max-h-[320px] flex-col gap-1 overflow-y-auto">
              {found.shown.map((model) => (
                <button
                  key={model.id}
                  type="button"
                  disabled={adding}
                  onClick={() => void add(model)}
                  className="flex items-center justify-between gap-3 rounded-sm px-2 py-1.5 text-left hover:bg-hover disabled:opacity-50"
                >
                  <span className="flex flex-col">
                    <span className="text-[13.5px] text-ink">{model.name || model.id}</span>
                    {model.name && model.name !== model.id ? <span className="text-[12px] text-ink-3">{model.id}</span> : null}
                  </span>
                  <span className="text-[12px] text-ink-3">
                    {model.context_window ? contextWindowText(model.context_window) : ""}
                    {model.tools === false ? " · can't search your drive" : ""}
                  </span>
                </button>
              ))}
            </div>
            {found.count > shownAtOnce ? (
              <p className="text-[12.5px] text-ink-3">
                Showing the first {shownAtOnce} of {found.count}. Type to narrow it down.
              </p>
            ) : null}
            {found.count === 0 ? <p className="text-[13px] text-ink-2">No model matches “{text}”.</p> : null}
          </>
        ) : null}
        <Field label="Or type the model's id" htmlFor="typed-model" hint="As the service writes it, for example anthropic/claude-opus-5.5.">
          <div className="flex gap-2">
            <TextInput id="typed-model" value={typed} disabled={adding} onChange={(e) => setTyped(e.target.value)} onKeyDown={(e) => e.key === "Enter" && useTyped()} />
            <Button disabled={!typed.trim() || adding} onClick={useTyped}>
              Use
            </Button>
          </div>
        </Field>
      </div>
    </Dialog>
  );
}
