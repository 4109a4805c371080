// When each of the page labels laid over the scene is wanted, the sizes taken before a label is
// measured, and how a shown value moves.
import { damp } from "./motion";

export interface LabelFrame {
  step: string;
  since: number;
  hold: boolean;
  reduced: boolean;
  narrow: boolean;
  compact: boolean;
  arrived: number;
}

export const unmeasured: Record<string, { width: number; height: number }> = {
  question: { width: 300, height: 38 },
  answer: { width: 280, height: 64 },
  date: { width: 48, height: 16 },
  pill: { width: 150, height: 26 },
  accounts: { width: 196, height: 32 },
  vault: { width: 92, height: 26 },
  hidden: { width: 156, height: 24 },
};

// Past its time in the step (or at once with reduced motion), and never while holding.
const gate = (f: LabelFrame, seconds: number) => !f.hold && (f.reduced || f.since >= seconds);

// Whether the label with this key (question, answer, answered, answered-pill, date-0..2,
// accounts, vault-0..2, hidden) is wanted in this frame.
export function labelWanted(key: string, f: LabelFrame): boolean {
  const [kind, index] = splitKey(key);
  switch (kind) {
    case "answer":
      return !f.compact && ((f.step === "ask" && gate(f, 1.75)) || (f.step === "any-ai" && gate(f, 1)));
    case "question":
      return (f.step === "ask" || (f.step === "any-ai" && !f.compact)) && gate(f, 0.9);
    case "answered":
      return f.step === "any-ai" && gate(f, 0.95);
    case "answered-pill":
      return f.compact && f.step === "any-ai" && gate(f, 0.95);
    case "date":
      return !f.narrow && !f.compact && f.step === "ask" && gate(f, [1.55, 1.63, 1.71][index]);
    case "accounts":
      return f.step === "connect" && (f.arrived >= 0.95 || f.reduced) && gate(f, 0.4);
    case "vault":
      return f.step === "control" && gate(f, [1.45, 1.5, 1.55][index]);
    case "hidden":
      return f.step === "control" && gate(f, 1.5);
    default:
      return false;
  }
}

function splitKey(key: string): [string, number] {
  const m = /^(date|vault)-(\d)$/.exec(key);
  return m ? [m[1], Number(m[2])] : [key, 0];
}

// A label's shown value heads for 1 or 0: λ 14 in, 25 out (40 with reduced motion).
export function shownValue(value: number, wanted: boolean, dt: number, reduced: boolean): number {
  const next = damp(value, wanted ? 1 : 0, reduced ? 40 : wanted ? 14 : 25, dt);
  return next < 0.01 && !wanted ? 0 : next;
}

// Which model the tag and the pill name: the docked one while the turn is under way (in
// `any-ai` between the first model's links, 0.95 to 2.25 s, and the settled ones from 3.02 s)
// or while both are nearly hidden.
export function namedModel(current: number, docked: number, step: string, since: number, shown: number): { model: number; turning: boolean } {
  const turning = step === "any-ai" && since >= 2.25 && since < 3.02;
  if (turning || shown < 0.05) return { model: docked, turning };
  return { model: current, turning: false };
}
