// Joins class lists: empty parts drop out, and a later utility class overrides an earlier
// one of the same group, so a caller's classes win over a control's own.
import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

export function cn(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}
