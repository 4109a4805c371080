// How the Features section shows a switch: its title and its control.
import type { FeatureSetting } from "../../bridge/commands";

// Switches named after a service keep the service's own spelling.
const ownNames: Record<string, string> = { linkedin: "LinkedIn" };

export function featureTitle(name: string): string {
  if (ownNames[name]) return ownNames[name];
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
