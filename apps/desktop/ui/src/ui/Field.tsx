import { forwardRef, useId, type InputHTMLAttributes, type ReactNode } from "react";
import { cn } from "./cn";

export function Field({ label, hint, children, htmlFor }: { label: string; hint?: ReactNode; children: ReactNode; htmlFor?: string }) {
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={htmlFor} className="text-[13px] font-medium text-ink-2">
        {label}
      </label>
      {children}
      {hint ? <p className="text-[12.5px] text-ink-3">{hint}</p> : null}
    </div>
  );
}

export const TextInput = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function TextInput({ className, id, ...rest }, ref) {
  const fallback = useId();
  return (
    <input
      ref={ref}
      id={id ?? fallback}
      className={cn(
        "h-10 w-full rounded-sm border border-line-strong bg-panel px-3 text-[14.5px] text-ink outline-none transition placeholder:text-ink-3 focus:border-data/60 focus:ring-4 focus:ring-[rgb(37_99_235/0.12)] disabled:opacity-50",
        className,
      )}
      {...rest}
    />
  );
});
