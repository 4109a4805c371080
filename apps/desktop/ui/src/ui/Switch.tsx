import { cn } from "./cn";

export function Switch({ on, label, disabled, onChange }: { on: boolean; label: string; disabled?: boolean; onChange?: (on: boolean) => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange?.(!on)}
      className={cn(
        "relative inline-flex h-6 w-10 shrink-0 items-center rounded-full transition-colors",
        on ? "bg-allow" : "bg-ink/15",
        disabled && "pointer-events-none opacity-50",
      )}
    >
      <span className={cn("absolute left-[3px] size-[18px] rounded-full bg-white shadow transition-transform", on && "translate-x-4")} />
    </button>
  );
}
