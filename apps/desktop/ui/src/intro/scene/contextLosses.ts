// The stage's policy for lost drawing contexts: recover after a pause, but stay off after a
// third loss within a minute.

export const recoverAfterMillis = 1200;
const windowMillis = 60_000;
const mostLosses = 2;

// The losses still remembered after one more at `now`, and whether to try again.
export function afterLoss(losses: number[], now: number): { losses: number[]; recover: boolean } {
  const kept = [...losses.filter((t) => now - t < windowMillis), now];
  return { losses: kept, recover: kept.length <= mostLosses };
}
