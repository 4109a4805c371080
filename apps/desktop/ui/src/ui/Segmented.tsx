import { cn } from "./cn";

export function Segmented<T extends string>({
  value,
  options,
  onChange,
}: {
  value: T;
  options: { value: T; label: string }[];
  onChange: (value: T) => void;
}) {
  return (
    <div role="radiogroup" className="inline-flex gap-0.5 rounded-sm bg-fill-strong p-0.5">
      {options.map((option) => (
        <button
          key={option.value}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          onClick={() => onChange(option.value)}
          className={cn(
            "h-7 rounded-[6px] px-3 text-[13px] font-medium text-ink-2",
            option.value === value && "bg-panel text-ink shadow-[0_1px_2px_#0f172a1a]",
          )}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
