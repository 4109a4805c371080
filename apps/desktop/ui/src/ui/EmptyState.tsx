import type { ComponentType, ReactNode } from "react";

export function EmptyState({
  icon: Icon,
  title,
  text,
  action,
}: {
  icon?: ComponentType<{ className?: string; "aria-hidden"?: boolean }>;
  title: string;
  text?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-10 text-center">
      {Icon ? <Icon className="mb-1 size-8 text-ink-3" aria-hidden /> : null}
      <h2 className="text-[17px] font-semibold text-ink">{title}</h2>
      {text ? <p className="max-w-[440px] text-[14.5px] text-ink-2">{text}</p> : null}
      {action ? <div className="mt-3">{action}</div> : null}
    </div>
  );
}
