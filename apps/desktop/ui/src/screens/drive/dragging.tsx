// Dragging listing rows onto folders of the screen: a press on a row that may be moved starts
// a possible drag, which begins 5 points away; the folder under the pointer lights up unless
// it is one of the items or inside one; a release over it moves them (copies with Alt held).
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { files } from "../../bridge/commands";
import { canLandIn, report, type Notices } from "./moving";
import { itemText, parentOf, within } from "../../shared/preview/names";

export interface Drag {
  paths: string[];
  x: number;
  y: number;
  copy: boolean;
  target: string | null;
}

function folderAt(x: number, y: number): string | null {
  const element = document.elementFromPoint(x, y);
  return element?.closest<HTMLElement>("[data-drop-folder]")?.dataset.dropFolder ?? null;
}

// Marks the drop targets of one folder (a row, a card or a breadcrumb level) as lit.
export function lightDropTarget(folder: string | null) {
  for (const element of document.querySelectorAll("[data-drop-lit]")) element.removeAttribute("data-drop-lit");
  if (!folder) return;
  for (const element of document.querySelectorAll<HTMLElement>("[data-drop-folder]")) {
    if (element.dataset.dropFolder === folder) element.setAttribute("data-drop-lit", "");
  }
}

export function useRowDrag(folder: string, notices: Notices, landed: (paths: string[]) => void) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const pending = useRef<{ x: number; y: number; paths: string[] } | null>(null);
  const dropped = useRef(false);
  const current = useRef<Drag | null>(null);
  current.current = drag;

  useEffect(() => {
    const move = (event: PointerEvent) => {
      const press = pending.current;
      if (!press) return;
      if (!current.current && Math.hypot(event.clientX - press.x, event.clientY - press.y) < 5) return;
      const copy = event.altKey;
      const under = folderAt(event.clientX, event.clientY);
      const target = under && !press.paths.some((p) => within(under, p)) ? under : null;
      setDrag({ paths: press.paths, x: event.clientX, y: event.clientY, copy, target });
      lightDropTarget(target);
    };
    const up = (event: PointerEvent) => {
      const press = pending.current;
      pending.current = null;
      const active = current.current;
      setDrag(null);
      lightDropTarget(null);
      if (!press || !active) return;
      dropped.current = true;
      setTimeout(() => (dropped.current = false), 0);
      const copy = event.altKey;
      const target = folderAt(event.clientX, event.clientY);
      if (!target || !canLandIn(target, active.paths, copy)) return;
      const command = copy ? files.copyItems(active.paths, target) : files.moveItems(active.paths, target);
      void report(command, copy ? "Copied" : "Moved", notices).then((paths) => landed(paths.filter((p) => parentOf(p) === folder)));
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === "Escape" && current.current) {
        pending.current = null;
        setDrag(null);
        lightDropTarget(null);
      }
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("keydown", key);
    };
  }, [folder, notices, landed]);

  return {
    drag,
    press: (event: ReactPointerEvent, paths: string[]) => {
      if (event.button !== 0 || paths.length === 0) return;
      pending.current = { x: event.clientX, y: event.clientY, paths };
    },
    // whether the click now arriving ends a drag
    justDropped: () => dropped.current,
  };
}

export function DragLabel({ drag }: { drag: Drag }) {
  return (
    <div className="pointer-events-none fixed z-50 rounded-sm bg-ink px-2 py-1 text-[12.5px] text-white shadow-pop" style={{ left: drag.x + 14, top: drag.y + 10 }}>
      {drag.copy ? "Copy" : "Move"} {itemText(drag.paths)}
    </div>
  );
}
