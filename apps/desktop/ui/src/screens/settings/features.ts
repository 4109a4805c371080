// How the Features section shows a switch: its title and its control.
import type { FeatureSetting } from "../../bridge/commands";

export function featureTitle(name: string): string {
  const words = name.replaceAll("_", " ");
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export function controlOf(setting: FeatureSetting): "switch" | "choices" | "text" {
  if (setting.choices.length === 0) return "text";
  if (setting.choices.length === 2 && setting.choices.includes("on") && setting.choices.includes("off")) return "switch";
  return "choices";
}

export function environmentNote(setting: FeatureSetting): string | null {
  return setting.source === "environment" ? `Set for now by PEMRIK_FEATURE_${setting.name.toUpperCase()}.` : null;
}
