// How a vault is drawn wherever it appears: an accent colour and an icon, from a preset
// for the well-known vaults, else from the vault id (a colour by its hash, an icon by the
// words in it), and the icon tile made of the two.
import {
  Briefcase,
  FingerprintPattern,
  Folder,
  GraduationCap,
  Heart,
  House,
  Plane,
  Rocket,
  User,
  type LucideIcon,
} from "lucide-react";

export type VaultIcon = "persona" | "user" | "briefcase" | "rocket" | "house" | "heart" | "graduation" | "plane" | "folder";

export interface VaultLook {
  accent: string;
  icon: VaultIcon;
}

const presets: Record<string, VaultLook> = {
  persona: { accent: "#7c3aed", icon: "persona" },
  personal: { accent: "#0ea5e9", icon: "user" },
  work: { accent: "#0d9488", icon: "briefcase" },
  startup: { accent: "#ea580c", icon: "rocket" },
};

export const vaultPalette = ["#8b5cf6", "#db2777", "#16a34a", "#ca8a04", "#4f46e5", "#0891b2", "#e11d48", "#65a30d"];

const iconPatterns: [RegExp, VaultIcon][] = [
  [/work|job|office|business|client|company/, "briefcase"],
  [/startup|launch|venture|project|build/, "rocket"],
  [/home|house|family|kids/, "house"],
  [/health|fitness|medical|wellness/, "heart"],
  [/school|study|uni|college|course|learn|research/, "graduation"],
  [/travel|trip|holiday|vacation/, "plane"],
];

export function idHash(id: string): number {
  let h = 0;
  for (const ch of id) h = (Math.imul(h, 31) + (ch.codePointAt(0) ?? 0)) >>> 0;
  return h;
}

export function vaultLook(id: string): VaultLook {
  const preset = presets[id] ?? presets[id.replace(/-\d+$/, "")];
  if (preset) return preset;
  const icon = iconPatterns.find(([pattern]) => pattern.test(id))?.[1] ?? "folder";
  return { accent: vaultPalette[idHash(id) % 8], icon };
}

const icons: Record<VaultIcon, LucideIcon> = {
  persona: FingerprintPattern,
  user: User,
  briefcase: Briefcase,
  rocket: Rocket,
  house: House,
  heart: Heart,
  graduation: GraduationCap,
  plane: Plane,
  folder: Folder,
};

export function isVaultIcon(name: unknown): name is VaultIcon {
  return typeof name === "string" && name in icons;
}

function hexChannels(colour: string): [number, number, number] | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour);
  if (!m) return null;
  const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join("") : m[1];
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

const ink: [number, number, number] = [0x0f, 0x17, 0x29];

// The tile's colours: the icon is the accent moved 16 % towards the ink; the backing and
// its ring are the accent at 10 % and 20 %.
export function tileColours(accent: string): { icon: string; background: string; ring: string } {
  const rgb = hexChannels(accent);
  if (!rgb) {
    return {
      icon: `color-mix(in srgb, ${accent} 84%, #0f1729)`,
      background: `color-mix(in srgb, ${accent} 10%, transparent)`,
      ring: `color-mix(in srgb, ${accent} 20%, transparent)`,
    };
  }
  const mixed = rgb.map((c, i) => Math.round(c * 0.84 + ink[i] * 0.16));
  const hex = "#" + mixed.map((c) => c.toString(16).padStart(2, "0")).join("");
  return { icon: hex, background: `rgb(${rgb.join(" ")} / 0.1)`, ring: `rgb(${rgb.join(" ")} / 0.2)` };
}

export function tileGeometry(n: number): { radius: number; icon: number; strokeWidth: number } {
  return {
    radius: Math.round(n * 0.23 * 10) / 10,
    icon: Math.round(n * 0.58 * 2) / 2,
    strokeWidth: n <= 20 ? 2.4 : n <= 32 ? 2.1 : n <= 56 ? 1.9 : 1.6,
  };
}

export function VaultTile({ size, accent, icon, title }: { size: number; accent: string; icon: string; title?: string }) {
  const Icon = isVaultIcon(icon) ? icons[icon] : Folder;
  const colours = tileColours(accent);
  const geometry = tileGeometry(size);
  return (
    <span
      className="inline-grid shrink-0 place-items-center"
      title={title}
      data-vault-icon={isVaultIcon(icon) ? icon : "folder"}
      style={{
        width: size,
        height: size,
        borderRadius: geometry.radius,
        background: colours.background,
        boxShadow: `inset 0 0 0 1px ${colours.ring}`,
        color: colours.icon,
      }}
    >
      <Icon aria-hidden size={geometry.icon} strokeWidth={geometry.strokeWidth} />
    </span>
  );
}
