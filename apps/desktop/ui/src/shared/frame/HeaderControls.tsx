// Controls a screen puts in the frame's header, after its title. Drawn where they stand when
// the screen is drawn outside the frame (as in tests).
import { useLayoutEffect, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

export const headerSlot = "screen-header";

export function HeaderControls({ children }: { children: ReactNode }) {
  const [slot, setSlot] = useState<Element | null | undefined>(undefined);
  useLayoutEffect(() => setSlot(document.getElementById(headerSlot)), []);
  if (slot === undefined) return null;
  return slot ? createPortal(children, slot) : <div className="flex items-center gap-2">{children}</div>;
}
