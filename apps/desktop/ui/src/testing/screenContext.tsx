// One screen or Settings section drawn outside the frame, with the context the frame would
// hand it: `refresh` grows `version` (so the screen reads again, as in the window), and the
// notices and navigation are recorded for the test to look at.
import { render } from "@testing-library/react";
import { useCallback, useState, type ReactElement } from "react";
import { vi } from "vitest";
import type { ScreenContext } from "../shared/frame/context";
import type { DriveStatus } from "../bridge/commands";
import { driveStatus } from "./fakeBridge";

export function renderWithContext(draw: (ctx: ScreenContext) => ReactElement, status: unknown = driveStatus()) {
  const spies = { toast: vi.fn(), error: vi.fn(), navigate: vi.fn(), refresh: vi.fn(), toggleSidebar: vi.fn() };
  function Host() {
    const [version, setVersion] = useState(0);
    const refresh = useCallback(() => {
      spies.refresh();
      setVersion((v) => v + 1);
    }, []);
    const ctx: ScreenContext = {
      route: { name: "access" },
      status: status as DriveStatus,
      sidebarCollapsed: false,
      toggleSidebar: spies.toggleSidebar,
      navigate: spies.navigate,
      toast: spies.toast,
      error: spies.error,
      refresh,
      version,
    };
    return draw(ctx);
  }
  const rendered = render(<Host />);
  return { ...spies, rendered };
}
