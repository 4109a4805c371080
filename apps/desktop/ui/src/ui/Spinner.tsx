import { Loader } from "lucide-react";
import { cn } from "./cn";

export function Spinner({ className }: { className?: string }) {
  return <Loader role="img" aria-label="Loading" className={cn("size-5 animate-spin text-ink-3", className)} />;
}
