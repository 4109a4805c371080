// One size and file count per vault, the same on every screen that shows one (the sidebar,
// the Drive screen's cards, Storage and AI access): what the drive status counts in the
// vault's own folder, and the folders of this computer read in place into it, which the
// reading status counts.
import type { ReadingStatus, Vault } from "../../bridge/commands";

export type ReadFolder = ReadingStatus["folders"][number];

export interface VaultUsage {
  // the vault's own files and the folders read in place, together
  files: number;
  bytes: number;
  // the folders read in place alone (folder links, not browsers)
  inPlace: ReadFolder[];
  inPlaceFiles: number;
  inPlaceBytes: number;
  // the vault's sources: its services and the places its links show at ("local", a browser)
  sources: number;
}

// The folders of this computer read in place into the vault.
export function inPlaceFolders(reading: ReadingStatus | null, vault: string): ReadFolder[] {
  return (reading?.folders ?? []).filter((folder) => folder.link?.kind === "folder" && folder.link.vault === vault);
}

export function vaultUsage(vault: Vault, reading: ReadingStatus | null): VaultUsage {
  const inPlace = inPlaceFolders(reading, vault.id);
  const inPlaceFiles = inPlace.reduce((sum, folder) => sum + (folder.files ?? 0), 0);
  const inPlaceBytes = inPlace.reduce((sum, folder) => sum + (folder.bytes ?? 0), 0);
  const places = new Set((vault.services ?? []).map((service) => service.service));
  for (const folder of reading?.folders ?? [])
    if (folder.link?.vault === vault.id) places.add(folder.link.kind === "folder" ? "local" : (folder.link.browser ?? folder.link.name));
  return {
    files: vault.files + inPlaceFiles,
    bytes: vault.bytes + inPlaceBytes,
    inPlace,
    inPlaceFiles,
    inPlaceBytes,
    sources: places.size,
  };
}

// The files directly in the vault's folder, in no service: they have no service row of their
// own on the Storage screen.
export function looseFiles(vault: Vault): { files: number; bytes: number } {
  const services = vault.services ?? [];
  return {
    files: Math.max(0, vault.files - services.reduce((sum, s) => sum + s.files, 0)),
    bytes: Math.max(0, vault.bytes - services.reduce((sum, s) => sum + s.bytes, 0)),
  };
}
