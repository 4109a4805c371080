// The frame the locked-drive and drive-error screens share: the bare window-drag strip over
// a centred column with a 56 px icon tile, a title and what follows.
import type { ReactNode } from "react";
import { BareStrip } from "../shared/frame/BareStrip";

export function GateFrame({ icon, title, children }: { icon: ReactNode; title: string; children: ReactNode }) {
  return (
    <div className="flex h-full flex-col bg-void">
      <BareStrip />
      <div className="flex flex-1 items-center justify-center overflow-y-auto p-8">
        <div className="flex w-full max-w-[460px] flex-col items-center gap-4 text-center">
          <div className="flex size-14 items-center justify-center rounded-lg bg-panel shadow-raise">{icon}</div>
          <h1 className="text-[26px] font-semibold text-ink">{title}</h1>
          {children}
        </div>
      </div>
    </div>
  );
}
