// The photos the Ask screen takes: the size limit it shares with the program, and the type
// of a photo told from its first bytes. Used to attach a photo and to draw result tiles.

export const photoLimit = 20_971_520;

export type PhotoType = "image/jpeg" | "image/png" | "image/webp";

export function photoType(bytes: ArrayLike<number>): PhotoType | null {
  const at = (i: number) => (i < bytes.length ? bytes[i] : -1);
  const text = (from: number, word: string) => [...word].every((c, i) => at(from + i) === c.charCodeAt(0));
  if (at(0) === 0xff && at(1) === 0xd8) return "image/jpeg";
  if (at(0) === 0x89 && at(1) === 0x50 && at(2) === 0x4e && at(3) === 0x47) return "image/png";
  if (text(0, "RIFF") && text(8, "WEBP")) return "image/webp";
  return null;
}

// The sentence that refuses these bytes as a photo, or null when they are one.
export function photoRefusal(bytes: ArrayLike<number>): string | null {
  if (bytes.length === 0 || bytes.length > photoLimit) return "Choose a photo smaller than 20 MB.";
  return photoType(bytes) ? null : "Choose a JPEG, PNG or WebP photo.";
}
