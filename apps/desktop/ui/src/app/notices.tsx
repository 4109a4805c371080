// The notice line: one notice at a time, a plain one for 3.2 seconds, an error for 6. A new
// notice replaces the shown one and starts its own full time.
import { Check, CircleAlert } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";

export interface Notice {
  text: string;
  error: boolean;
}

export const noticeTimes = { plain: 3200, error: 6000 };

export function useNotices() {
  const [notice, setNotice] = useState<Notice | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const show = useCallback((text: string, error: boolean) => {
    if (timer.current) clearTimeout(timer.current);
    setNotice({ text, error });
    timer.current = setTimeout(() => {
      timer.current = null;
      setNotice(null);
    }, error ? noticeTimes.error : noticeTimes.plain);
  }, []);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const toast = useCallback((text: string) => show(text, false), [show]);
  const error = useCallback((text: string) => show(text, true), [show]);
  // Takes away an error that no longer holds (a failed unlock once the drive is open); a
  // plain notice stays its time.
  const dismissError = useCallback(() => {
    setNotice((shown) => {
      if (!shown?.error) return shown;
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
      return null;
    });
  }, []);
  return { notice, toast, error, dismissError };
}

export function NoticeLine({ notice }: { notice: Notice | null }) {
  if (!notice) return null;
  return (
    <div className="pointer-events-none fixed inset-x-0 bottom-6 z-50 flex justify-center px-6">
      <div
        role={notice.error ? "alert" : "status"}
        className="flex max-w-[640px] items-center gap-2.5 rounded-md bg-ink px-4 py-2.5 text-[14px] font-medium text-white shadow-pop"
      >
        {notice.error ? (
          <CircleAlert aria-hidden className="size-4 shrink-0 text-[#fca5a5]" />
        ) : (
          <Check aria-hidden className="size-4 shrink-0 text-[#86efac]" />
        )}
        <span>{notice.text}</span>
      </div>
    </div>
  );
}
