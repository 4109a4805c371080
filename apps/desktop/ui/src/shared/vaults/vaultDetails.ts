// The vault details kept between screens: the frame reads them before the first screen shows
// and the Drive screen keeps each newer reply.
import { api, type VaultDetail } from "../../bridge/commands";

// The last vault details the window received, read with the reading status before the first
// screen shows: a vault's card on the Drive screen drawn without its description would grow
// when the description came, moving the cards below it.
let lastDetails: VaultDetail[] | null = null;

export async function primeVaultDetails(): Promise<void> {
  try {
    keepVaultDetails(await api.vaultDetails());
  } catch {
    lastDetails = null;
  }
}

export const lastVaultDetails = (): VaultDetail[] | null => lastDetails;

export function keepVaultDetails(details: VaultDetail[] | null): void {
  lastDetails = Array.isArray(details) ? details : null;
}

// For tests, which each start without them.
export function forgetVaultDetails(): void {
  lastDetails = null;
}
