// Bytes in replies: the preview and picked-image wrappers of the files and ai areas hand
// them on as base64 text.

// Bytes of a reply as a number list (or a typed array) into base64, 8,192 bytes at a time
// so the argument list of `String.fromCharCode` stays small.
export function bytesToBase64(bytes: ArrayLike<number>): string {
  let text = "";
  for (let at = 0; at < bytes.length; at += 8192) {
    const slice = Array.prototype.slice.call(bytes, at, at + 8192) as number[];
    text += String.fromCharCode(...slice);
  }
  return btoa(text);
}

export function replyBytes(reply: unknown): ArrayLike<number> | null {
  if (Array.isArray(reply) || reply instanceof Uint8Array) return reply;
  if (reply && typeof reply === "object") {
    const inner = (reply as { bytes?: unknown }).bytes;
    if (Array.isArray(inner)) return inner;
  }
  return null;
}
