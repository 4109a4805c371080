import { Loader } from "lucide-react";
import type { ButtonHTMLAttributes } from "react";
import { cn } from "./cn";

export type ButtonVariant = "primary" | "secondary" | "default" | "blue" | "danger" | "ghost" | "text";
export type ButtonSize = "sm" | "md" | "lg";

const variants: Record<ButtonVariant, string> = {
  primary: "bg-ink text-white hover:bg-ink/90",
  secondary: "bg-fill-strong text-ink hover:bg-fill-strong/80",
  default: "border border-line-strong bg-panel text-ink hover:bg-hover",
  blue: "bg-data text-white hover:bg-data-deep",
  danger: "border border-deny/30 bg-panel text-deny hover:bg-deny/5",
  ghost: "text-ink-2 hover:bg-fill-strong",
  text: "px-0 text-data hover:underline",
};

const sizes: Record<ButtonSize, string> = {
  sm: "h-8 px-3 text-[13px]",
  md: "h-10 px-4 text-[14px]",
  lg: "h-12 px-5 text-[15px]",
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  busy?: boolean;
}

export function Button({ variant = "default", size = "md", busy = false, disabled, type = "button", className, children, ...rest }: ButtonProps) {
  const inert = busy || disabled;
  return (
    <button
      type={type}
      disabled={inert}
      aria-busy={busy || undefined}
      className={cn(
        "inline-flex select-none items-center justify-center gap-2 rounded-sm font-medium whitespace-nowrap transition active:scale-[0.98]",
        variants[variant],
        sizes[size],
        inert && "pointer-events-none opacity-50",
        className,
      )}
      {...rest}
    >
      {busy ? <Loader aria-hidden className="size-4 animate-spin" /> : null}
      {children}
    </button>
  );
}
