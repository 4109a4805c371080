// The page labels laid over the scene: the question and its answer, the dates of the source
// cards, the accounts pill, the vault pills and the hidden-vault pill. The scene places them
// every frame by transform alone; they never take pointer events or selection.
import { Lock } from "lucide-react";
import type { RefObject } from "react";
import { ServiceGlyph } from "../../glyphs/Glyph";
import { palette } from "./plan";
import { cards } from "./tiles";
import { models } from "./tokens";

export const labelKeys = ["question", "answer", "answered-pill", "date-0", "date-1", "date-2", "accounts", "vault-0", "vault-1", "vault-2", "hidden"] as const;
export type LabelKey = (typeof labelKeys)[number];

export interface LabelElements {
  chips: Partial<Record<LabelKey, HTMLElement | null>>;
  // The answer's tag, shown inside the answer card in `any-ai`.
  tag: HTMLElement | null;
  // The model names in the tag and the pill.
  modelNames: { card: HTMLElement | null; pill: HTMLElement | null };
}

const vaults = [
  { name: "Work", colour: palette.work },
  { name: "Startup", colour: palette.startup },
  { name: "Personal", colour: palette.personal },
];
const accountGlyphs = ["gmail", "gdrive", "gcal", "outlook", "slack", "notion", "chatgpt"];
const pill = "inline-flex items-center gap-1.5 whitespace-nowrap rounded-full bg-panel px-3 py-1 text-[12.5px] font-medium shadow-raise ring-1 ring-line";

export function Labels({ elements }: { elements: RefObject<LabelElements> }) {
  const chip = (key: LabelKey) => (el: HTMLElement | null) => void (elements.current.chips[key] = el);
  const hidden = { opacity: 0 };
  return (
    <div className="pointer-events-none absolute inset-0 overflow-hidden select-none" aria-hidden>
      <p ref={chip("question")} style={hidden} className="absolute top-0 left-0 origin-top-left whitespace-nowrap rounded-[16px] rounded-br-[6px] bg-data px-3.5 py-2 text-[14px] font-medium text-white">
        What did Maya say about fundraising?
      </p>
      <div ref={chip("answer")} style={hidden} className="absolute top-0 left-0 w-[17.5rem] origin-top-left rounded-[16px] rounded-bl-[6px] bg-panel px-3.5 pt-3 pb-2.5 shadow-raise ring-1 ring-line">
        <span
          ref={(el) => void (elements.current.tag = el)}
          style={hidden}
          className="absolute -top-2.5 left-3 rounded-full bg-panel px-2 text-[11px] text-ink-3 shadow-raise ring-1 ring-line"
        >
          Answered by{" "}
          <span ref={(el) => void (elements.current.modelNames.card = el)} className="font-semibold text-ai">
            {models[0].name}
          </span>
        </span>
        <p className="text-[13.5px] text-ink">Raise once the prototype works, about $2.5M for 18–24 months of runway.</p>
      </div>
      <span ref={chip("answered-pill")} style={hidden} className={`absolute top-0 left-0 origin-top-left text-ink-3 ${pill}`}>
        Answered by{" "}
        <span ref={(el) => void (elements.current.modelNames.pill = el)} className="font-semibold text-ai">
          {models[0].name}
        </span>
      </span>
      {cards.map((card, i) => (
        <span key={card.date} ref={chip(`date-${i}` as LabelKey)} style={hidden} className="absolute top-0 left-0 origin-top-left whitespace-nowrap text-[11.5px] font-medium text-ink-3">
          {card.date}
        </span>
      ))}
      <span ref={chip("accounts")} style={hidden} className={`absolute top-0 left-0 origin-top-left ${pill}`}>
        {accountGlyphs.map((service) => (
          <ServiceGlyph key={service} service={service} size={20} />
        ))}
      </span>
      {vaults.map((vault, i) => (
        <span key={vault.name} ref={chip(`vault-${i}` as LabelKey)} style={hidden} className={`absolute top-0 left-0 origin-top-left text-ink ${pill}`}>
          <span className="size-2 rounded-full" style={{ background: vault.colour }} />
          {vault.name}
        </span>
      ))}
      <span ref={chip("hidden")} style={hidden} className={`absolute top-0 left-0 origin-top-left text-deny ${pill}`}>
        <Lock className="size-3.5" aria-hidden />
        Hidden from Claude
      </span>
    </div>
  );
}
