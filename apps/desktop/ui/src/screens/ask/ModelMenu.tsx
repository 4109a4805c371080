// The Ask header's model menu: which AI answers, every model of the model list in its family
// group, a ready model made the default in one click, and the Settings page for one that
// isn't ready yet. The Ask screen hands it the AI status and its own refresh.
import { Check, ChevronDown, Settings } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { models as modelCommands, type AiStatus, type AvailableModel, type ModelList } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Spinner } from "../../ui/Spinner";
import { cn } from "../../ui/cn";
import { currentModel, groups, menuLabel, moveFocus, readinessPrompt, sourceLine, tierLabel } from "./modelMenu";

const title = "Choose which AI answers";

export function ModelMenu({ ctx, status, refresh }: { ctx: ScreenContext; status: AiStatus; refresh: () => void }) {
  const [open, setOpenState] = useState(false);
  // What the user last asked for: a list that arrives in a render still drawing the open menu
  // after a close must not take the focus back into it.
  const wanted = useRef(false);
  const setOpen = (value: boolean) => {
    wanted.current = value;
    setOpenState(value);
  };
  const [list, setList] = useState<ModelList | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [choosing, setChoosing] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const control = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let alive = true;
    modelCommands.list().then(
      (reply) => {
        if (!alive) return;
        setList(reply);
        setFailure(null);
      },
      (reason) => alive && setFailure(errorText(reason)),
    );
    return () => {
      alive = false;
    };
  }, [open, ctx.version]);

  const current = currentModel(list, status);
  const buttons = () => Array.from(menu.current?.querySelectorAll<HTMLButtonElement>("button") ?? []);
  useEffect(() => {
    // The focus goes to the current model when the menu opens or its list comes, unless the
    // user is already moving through the menu.
    if (!open || !wanted.current || menu.current?.contains(document.activeElement)) return;
    const all = buttons();
    (all.find((b) => b.dataset.current === "true") ?? all[0])?.focus();
  }, [open, list]);
  useEffect(() => {
    if (!open) return;
    const outside = (event: PointerEvent) => {
      if (!control.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", outside);
    return () => document.removeEventListener("pointerdown", outside);
  }, [open]);

  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  const toSettings = () => {
    close();
    ctx.navigate({ name: "settings" });
  };
  const choose = async (model: AvailableModel) => {
    if (model.readiness !== "ready") return toSettings();
    setChoosing(model.id);
    try {
      await modelCommands.setDefault(model.id);
      refresh();
      close();
    } catch (reason) {
      ctx.error(errorText(reason) || "Something went wrong.");
    }
    setChoosing(null);
  };
  const onMenuKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      return close();
    }
    if (!["ArrowDown", "ArrowUp", "Home", "End"].includes(event.key)) return;
    event.preventDefault();
    const all = buttons();
    const at = Math.max(0, all.indexOf(document.activeElement as HTMLButtonElement));
    all[moveFocus(event.key, at, all.map((b) => !b.disabled))]?.focus();
  };

  return (
    <div
      ref={control}
      className="relative"
      onBlur={(event) => {
        if (open && !control.current?.contains(event.relatedTarget as Node | null) && event.relatedTarget) setOpen(false);
      }}
    >
      <button
        ref={button}
        type="button"
        title={title}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        onKeyDown={(event) => {
          if (event.key === "ArrowDown" || event.key === "ArrowUp") {
            event.preventDefault();
            setOpen(true);
          }
        }}
        className="inline-flex h-8 items-center gap-1.5 rounded-full border border-line-strong bg-panel px-3 text-[13px] text-ink hover:bg-hover"
      >
        {menuLabel(current, list)}
        <ChevronDown className="size-3.5" aria-hidden />
      </button>
      {open ? (
        <div
          ref={menu}
          role="menu"
          aria-label={title}
          onKeyDown={onMenuKey}
          className="absolute right-0 z-30 mt-1 flex max-h-[min(32rem,75vh)] w-[360px] max-w-[90vw] flex-col overflow-y-auto rounded-md border border-line bg-panel p-1 shadow-pop"
        >
          {failure ? (
            <p role="alert" className="px-3 py-2 text-[13px] text-deny">
              {failure}
            </p>
          ) : null}
          {!list && !failure ? (
            <p className="flex items-center gap-2 px-3 py-2 text-[13px] text-ink-2">
              <Spinner className="size-4" /> Loading models…
            </p>
          ) : null}
          {list
            ? groups(list.models).map((group) => (
                <div key={group.heading} className="flex flex-col">
                  <p className="px-3 pt-2 pb-1 text-[11px] font-semibold tracking-wide text-ink-3 uppercase">{group.heading}</p>
                  {group.models.map((model) => {
                    const prompt = readinessPrompt(model.readiness);
                    const isCurrent = model.id === current;
                    return (
                      <button
                        key={model.id}
                        type="button"
                        role="menuitemradio"
                        aria-checked={isCurrent}
                        data-current={isCurrent}
                        disabled={choosing !== null}
                        onClick={() => void choose(model)}
                        className={cn("flex items-start justify-between gap-3 rounded-sm px-3 py-2 text-left hover:bg-hover focus:bg-hover disabled:opacity-60", isCurrent && "bg-fill-strong")}
                      >
                        <span className="flex min-w-0 flex-col">
                          <span className="flex items-center gap-1.5 text-[13.5px] text-ink">
                            {model.name}
                            {isCurrent ? <Check className="size-3.5" aria-hidden /> : null}
                            {choosing === model.id ? <Spinner className="size-3.5" /> : null}
                          </span>
                          <span className="text-[12px] text-ink-2">{model.strengths}</span>
                          <span className="text-[12px] text-ink-3">{sourceLine(model)}</span>
                        </span>
                        <span className="flex shrink-0 flex-col items-end text-[12px]">
                          <span className="text-ink-2">{tierLabel[model.tier]}</span>
                          {prompt ? <span className="text-data underline">{prompt}</span> : null}
                        </span>
                      </button>
                    );
                  })}
                </div>
              ))
            : null}
          <div className="my-1 border-t border-line" />
          <button type="button" role="menuitem" onClick={toSettings} className="flex items-center gap-2 rounded-sm px-3 py-2 text-left text-[13.5px] text-ink hover:bg-hover focus:bg-hover">
            <Settings className="size-4" aria-hidden /> Manage in Settings
          </button>
        </div>
      ) : null}
    </div>
  );
}
