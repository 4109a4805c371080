// The Drive screen's right-click menus: opened at the pointer and kept 8 points inside the
// window; closed by a choice, a press outside, Escape or the window losing focus.
import { useEffect, useLayoutEffect, useRef, useState } from "react";

export type MenuItem = { label: string; shortcut?: string; disabled?: boolean; act: () => void } | "separator";

// Where a menu of the size goes for a press at (x, y) in a window of the size.
export function menuPlace(x: number, y: number, width: number, height: number, windowWidth: number, windowHeight: number) {
  return { left: Math.max(8, Math.min(x, windowWidth - width - 8)), top: Math.max(8, Math.min(y, windowHeight - height - 8)) };
}

export function ContextMenu({ x, y, items, close, label }: { x: number; y: number; items: MenuItem[]; close: () => void; label: string }) {
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const rect = box.current?.getBoundingClientRect();
    if (rect) setPlace(menuPlace(x, y, rect.width, rect.height, window.innerWidth, window.innerHeight));
  }, [x, y]);
  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      if (!box.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.stopPropagation();
        close();
      }
    };
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("blur", close);
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("blur", close);
    };
  }, [close]);
  return (
    <div
      ref={box}
      role="menu"
      aria-label={label}
      className="fixed z-50 min-w-[220px] rounded-md border border-line bg-panel py-1 shadow-pop"
      style={place}
      onContextMenu={(e) => e.preventDefault()}
    >
      {items.map((item, i) =>
        item === "separator" ? (
          <div key={i} role="separator" className="my-1 h-px bg-line" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            disabled={item.disabled}
            onClick={() => {
              close();
              item.act();
            }}
            className="flex w-full items-center justify-between gap-6 px-3 py-1.5 text-left text-[13.5px] text-ink hover:bg-hover disabled:opacity-40 disabled:hover:bg-transparent"
          >
            <span>{item.label}</span>
            {item.shortcut ? <span className="text-[12px] text-ink-3">{item.shortcut}</span> : null}
          </button>
        ),
      )}
    </div>
  );
}
