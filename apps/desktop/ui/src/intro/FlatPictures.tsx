// The intro's flat pictures, one per step, shown under the 3D stage (and alone while it
// loads, when it loses its drawing context or when it can't run).
import { Check, Lock } from "lucide-react";
import { Logo, ModelMark, ServiceGlyph } from "../glyphs/Glyph";
import { introSteps } from "./steps";

const introTiles: [string, number, number][] = [
  ["gmail", 22, 22],
  ["gcal", 44, 12],
  ["outlook", 64, 16],
  ["notion", 80, 30],
  ["slack", 84, 56],
  ["gdrive", 70, 80],
  ["dropbox", 46, 86],
  ["spotify", 22, 76],
  ["chatgpt", 12, 50],
];

function SourceChips() {
  const chips: [string, string][] = [
    ["gmail", "Gmail · May 12"],
    ["gcal", "Calendar · May 14"],
    ["chatgpt", "ChatGPT · May 16"],
  ];
  return (
    <div className="flex flex-wrap justify-center gap-1.5">
      {chips.map(([service, label]) => (
        <span key={label} className="inline-flex items-center gap-1.5 rounded-full bg-panel px-2.5 py-1 text-[12px] text-ink-2 shadow-raise">
          <ServiceGlyph service={service} size={16} variant="glyph" />
          {label}
        </span>
      ))}
    </div>
  );
}

export function FlatPicture({ step }: { step: number }) {
  const id = introSteps[step]?.id ?? "start";
  switch (id) {
    case "intro":
      return (
        <div className="relative size-full" data-picture="intro">
          <div className="absolute inset-0 flex items-center justify-center opacity-35">
            <Logo size={120} />
          </div>
          {introTiles.map(([service, x, y]) => (
            <span key={service} className="absolute -translate-x-1/2 -translate-y-1/2" style={{ left: `${x}%`, top: `${y}%` }}>
              <ServiceGlyph service={service} size={34} />
            </span>
          ))}
        </div>
      );
    case "connect":
      return (
        <div className="flex flex-col items-center gap-4" data-picture="connect">
          <Logo size={120} />
          <div className="flex gap-2">
            {["gmail", "gdrive", "outlook", "slack", "notion", "chatgpt"].map((service) => (
              <ServiceGlyph key={service} service={service} size={30} />
            ))}
          </div>
        </div>
      );
    case "ask":
      return (
        <div className="flex w-full max-w-[330px] flex-col gap-2" data-picture="ask">
          <p className="self-end rounded-md bg-data px-3 py-2 text-[13.5px] font-medium text-white">What did Maya say about fundraising?</p>
          <p className="self-start rounded-md bg-panel px-3 py-2 text-[13.5px] text-ink shadow-raise ring-1 ring-line">
            Raise once the prototype works, about $2.5M for 18–24 months of runway.
          </p>
          <SourceChips />
        </div>
      );
    case "any-ai":
      return (
        <div className="flex flex-col items-center gap-3" data-picture="any-ai">
          <div className="flex items-center gap-2">
            <ModelMark model="claude" size={34} />
            {["gpt", "gemini", "llama", "qwen"].map((model) => (
              <span key={model} className="opacity-60">
                <ModelMark model={model} size={26} />
              </span>
            ))}
          </div>
          <span className="rounded-full bg-panel px-3 py-1 text-[13px] text-ink-2 shadow-raise">
            Answered by <span className="font-semibold text-ai">Claude</span>
          </span>
          <SourceChips />
        </div>
      );
    case "control": {
      const rows: [string, string, boolean][] = [
        ["Work", "var(--color-vault-work)", true],
        ["Startup", "var(--color-vault-startup)", true],
        ["Personal", "var(--color-vault-personal)", false],
      ];
      return (
        <div className="flex w-full max-w-[300px] flex-col gap-2" data-picture="control">
          {rows.map(([name, colour, sees]) => (
            <div key={name} className="flex items-center justify-between rounded-md bg-panel px-3 py-2 text-[13px] shadow-raise">
              <span className="flex items-center gap-2 text-ink">
                <span className="size-2 rounded-full" style={{ background: colour }} />
                {name}
              </span>
              {sees ? (
                <span className="flex items-center gap-1 text-allow">
                  <Check aria-hidden className="size-3.5" /> Claude can see
                </span>
              ) : (
                <span className="flex items-center gap-1 text-deny">
                  <Lock aria-hidden className="size-3.5" /> Hidden from Claude
                </span>
              )}
            </div>
          ))}
        </div>
      );
    }
    default:
      return (
        <div data-picture="start">
          <Logo size={200} />
        </div>
      );
  }
}
