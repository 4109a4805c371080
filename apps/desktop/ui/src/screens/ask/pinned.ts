// Whether the thread follows what arrives: while the reader is within 80 pixels of its end,
// new text, steps and approvals keep it scrolled to the end; scrolled further up, it stays.
export const pinnedWithin = 80;

export function nearEnd(box: { scrollHeight: number; scrollTop: number; clientHeight: number }): boolean {
  return box.scrollHeight - box.scrollTop - box.clientHeight <= pinnedWithin;
}
