// The frame of every application screen: the title strip by which the window is moved,
// the sidebar, and the main section with its header, body and optional aside.
import { PanelLeftClose, PanelLeftOpen } from "lucide-react";
import type { ReactNode } from "react";
import { windowDrag } from "../bridge/ipc";
import type { ScreenContext } from "../shared/frame/context";
import { headerSlot } from "../shared/frame/HeaderControls";
import { Sidebar } from "./Sidebar";

export function TitleStrip({ word = true }: { word?: boolean }) {
  return (
    <div {...windowDrag} data-testid="title-strip" className="flex h-10 shrink-0 items-center justify-center border-b border-line bg-[#f8f9fb]">
      {word ? (
        <span {...windowDrag} className="text-[13px] font-medium text-ink-3">
          Pemrik
        </span>
      ) : null}
    </div>
  );
}

export function Layout({
  ctx,
  title,
  header,
  aside,
  children,
}: {
  ctx: ScreenContext;
  title: string;
  header?: ReactNode;
  aside?: ReactNode;
  children?: ReactNode;
}) {
  const collapsed = ctx.sidebarCollapsed;
  const label = collapsed ? "Expand sidebar" : "Collapse sidebar";
  const Toggle = collapsed ? PanelLeftOpen : PanelLeftClose;
  return (
    <div className="flex h-full flex-col bg-panel">
      <TitleStrip />
      <div className="flex min-h-0 flex-1">
        {collapsed ? null : <Sidebar ctx={ctx} />}
        <section className="flex min-w-0 flex-1 flex-col">
          <header className="flex h-14 shrink-0 items-center gap-3 border-b border-line px-4">
            <button
              type="button"
              aria-label={label}
              title={label}
              aria-expanded={!collapsed}
              aria-controls="main-sidebar"
              onClick={ctx.toggleSidebar}
              className="grid size-8 place-items-center rounded-sm text-ink-3 hover:bg-fill-strong"
            >
              <Toggle aria-hidden className="size-[18px]" />
            </button>
            <h1 className="min-w-0 flex-1 truncate text-[17px] font-semibold text-ink">{title}</h1>
            {header ? <div className="flex shrink-0 items-center gap-2">{header}</div> : null}
            <div id={headerSlot} className="flex shrink-0 items-center gap-2 empty:hidden" />
          </header>
          <div className="flex min-h-0 flex-1">
            <div className="min-w-0 flex-1 overflow-auto">{children}</div>
            {aside ? <aside className="w-[360px] shrink-0 overflow-auto border-l border-line bg-[#fbfcfd]">{aside}</aside> : null}
          </div>
        </section>
      </div>
    </div>
  );
}
