import { X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { cn } from "./cn";

// A card centred over a veil. Clicking the veil, Escape and the Close button all call
// `close`; callers pass one that does nothing while their work runs.
export function Dialog({
  open,
  title,
  width = 520,
  footer,
  close,
  children,
  className,
}: {
  open: boolean;
  title: string;
  width?: number;
  footer?: ReactNode;
  close: () => void;
  children?: ReactNode;
  className?: string;
}) {
  // Escape calls the `close` of the latest drawing: the key listener is swapped only after the
  // page is painted, so a key pressed just after a change (busy ending) would reach the old one.
  const latestClose = useRef(close);
  useLayoutEffect(() => {
    latestClose.current = close;
  });
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") latestClose.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [open]);
  if (!open) return null;
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-ink/20 p-6" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className={cn("flex max-h-full flex-col rounded-lg bg-panel shadow-pop", className)}
        style={{ width, maxWidth: "100%" }}
      >
        <div className="flex items-center justify-between gap-4 px-6 pt-5 pb-2">
          <h2 className="text-[17px] font-semibold text-ink">{title}</h2>
          <button type="button" aria-label="Close" title="Close" onClick={close} className="grid size-8 place-items-center rounded-sm text-ink-3 hover:bg-fill-strong">
            <X className="size-4" aria-hidden />
          </button>
        </div>
        <div className="min-h-0 overflow-auto px-6 pb-5">{children}</div>
        {footer ? <div className="flex justify-end gap-2 border-t border-line px-6 py-4">{footer}</div> : null}
      </div>
    </div>
  );
}
