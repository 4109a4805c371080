// The model tokens' numbers: the wheel's turn, when each token shows, and where a token
// stands and how big it is for its place on the wheel.
import type { Vec3 } from "./motion";

export const models = [
  { key: "claude", name: "Claude" },
  { key: "gpt", name: "GPT" },
  { key: "gemini", name: "Gemini" },
  { key: "llama", name: "Llama" },
  { key: "qwen", name: "Qwen" },
];

export const wheelCentre: Vec3 = [2.1, 1.2, 0.3];
export const controlPlace: Vec3 = [2.25, 0.55, 0.4];
const turnTimes = [2.4];

// The wheel's turn target: the number of turn times passed in `any-ai`.
export function turnTarget(step: string, since: number, reduced: boolean): number {
  if (step !== "any-ai" || reduced) return 0;
  return turnTimes.filter((t) => since >= t).length;
}

export const docked = (turn: number) => Math.min(models.length - 1, Math.max(0, Math.round(turn)));

// Whether token i is present: in `any-ai` from 0.15 + 0.05i s (at once with reduced motion),
// in `control` the first one only.
export function tokenPresent(index: number, step: string, since: number, reduced: boolean): number {
  if (step === "any-ai") return reduced || since >= 0.15 + 0.05 * index ? 1 : 0;
  if (step === "control") return index === 0 ? 1 : 0;
  return 0;
}

export const presenceTime = (step: string) => (step === "any-ai" ? 0.3 : 0.42);

// A token's size on the wheel for its offset h from the front (before presence).
export function wheelSize(h: number): number {
  const a = Math.abs(h);
  if (a <= 1) return 1 - 0.32 * a;
  if (a <= 2) return 0.68 - 0.23 * (a - 1);
  if (a <= 2.6) return 0.45 * (1 - (a - 2) / 0.6);
  return 0;
}

// Where a token h places from the front stands, pushed back as it fades.
export function wheelPlace(h: number, presence: number): Vec3 {
  return [
    wheelCentre[0] + 0.18 * h * h,
    wheelCentre[1] - 1.25 * Math.sin(0.58 * h),
    wheelCentre[2] - 1.25 + 1.25 * Math.cos(0.58 * h) - 3.5 * (1 - presence) ** 2,
  ];
}
