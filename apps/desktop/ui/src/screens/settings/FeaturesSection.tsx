// The Settings section "Features": the feature switches with their values, changed at once.
import { ToggleRight } from "lucide-react";
import { useEffect, useState } from "react";
import type { ScreenContext } from "../../shared/frame/context";
import { ai, files, type FeatureSetting } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { TextInput } from "../../ui/Field";
import { Switch } from "../../ui/Switch";
import { controlOf, environmentNote, featureTitle } from "./features";

export function FeaturesSection({ ctx }: { ctx: ScreenContext }) {
  const { version, toast, error, refresh } = ctx;
  const [list, setList] = useState<FeatureSetting[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [texts, setTexts] = useState<Record<string, string>>({});

  useEffect(() => {
    let alive = true;
    ai.listFeatures().then(
      (reply) => alive && setList(reply),
      () => alive && setList(null),
    );
    return () => {
      alive = false;
    };
  }, [version]);

  useEffect(() => {
    const stop = files.photosDone((done) => {
      if (done.ok) toast(done.message);
      else error(done.message);
    });
    return () => {
      void stop.then((unlisten) => unlisten());
    };
  }, [toast, error]);

  if (!list || list.length === 0) return null;
  const set = async (name: string, value: string) => {
    setBusy(true);
    try {
      setList(await ai.setFeature(name, value));
      setTexts(({ [name]: _saved, ...rest }) => rest);
      refresh();
    } catch (reason) {
      error(errorText(reason));
    }
    setBusy(false);
  };
  return (
    <section aria-labelledby="settings-features" className="rounded-md border border-line bg-panel p-4">
      <h2 id="settings-features" className="flex items-center gap-2 text-[15px] font-semibold text-ink">
        <ToggleRight className="size-4" aria-hidden /> Features
      </h2>
      <p className="mt-1 text-[13.5px] text-ink-2">Switches for features that are new or come in more than one way. Changes apply right away.</p>
      <ul className="mt-3 divide-y divide-line rounded-md border border-line">
        {list.map((setting) => {
          const control = controlOf(setting);
          const note = environmentNote(setting);
          const text = texts[setting.name] ?? setting.value;
          return (
            <li key={setting.name} className="flex items-start justify-between gap-4 p-3">
              <div className="min-w-0">
                <div className="text-[14px] font-medium text-ink">{featureTitle(setting.name)}</div>
                <p className="text-[12.5px] text-ink-3">{setting.about}</p>
                {note ? <p className="mt-1 text-[12.5px] text-ink-2">{note}</p> : null}
              </div>
              <div className="shrink-0">
                {control === "switch" ? (
                  <Switch on={setting.value === "on"} label={featureTitle(setting.name)} disabled={busy} onChange={(on) => void set(setting.name, on ? "on" : "off")} />
                ) : control === "choices" ? (
                  <div className="flex gap-1">
                    {setting.choices.map((choice) => (
                      <Button key={choice} size="sm" variant={choice === setting.value ? "primary" : "default"} aria-pressed={choice === setting.value} disabled={busy} onClick={() => void set(setting.name, choice)}>
                        {choice}
                      </Button>
                    ))}
                  </div>
                ) : (
                  <div className="flex gap-2">
                    <TextInput
                      aria-label={featureTitle(setting.name)}
                      className="h-8 w-[260px]"
                      value={text}
                      placeholder={setting.default || "not set"}
                      disabled={busy}
                      onChange={(event) => setTexts((all) => ({ ...all, [setting.name]: event.target.value }))}
                    />
                    <Button size="sm" disabled={busy || text === setting.value} onClick={() => void set(setting.name, text)}>
                      Save
                    </Button>
                  </div>
                )}
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
