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

// The window's typed array reaches the page as a plain object of numbered bytes, with no
// length: its keys "0" to "n-1" are taken in order.
function numberedBytes(reply: object): Uint8Array | null {
  const count = Object.keys(reply).length;
  const bytes = reply as Record<number, unknown>;
  if (count === 0 || typeof bytes[0] !== "number" || typeof bytes[count - 1] !== "number") return null;
  const out = new Uint8Array(count);
  for (let i = 0; i < count; ++i) out[i] = Number(bytes[i]);
  return out;
}

export function replyBytes(reply: unknown): ArrayLike<number> | null {
  if (Array.isArray(reply) || reply instanceof Uint8Array) return reply;
  if (ArrayBuffer.isView(reply)) return new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
  if (reply instanceof ArrayBuffer) return new Uint8Array(reply);
  if (reply && typeof reply === "object") {
    const inner = (reply as { bytes?: unknown }).bytes;
    if (Array.isArray(inner)) return inner;
    return numberedBytes(reply);
  }
  return null;
}
