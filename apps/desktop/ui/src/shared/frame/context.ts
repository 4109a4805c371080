// What every application screen is handed by the frame.
import type { LucideIcon } from "lucide-react";
import type { DriveStatus } from "../../bridge/commands";
import type { Route } from "./routes";

export interface ScreenContext {
  route: Route;
  status: DriveStatus;
  sidebarCollapsed: boolean;
  toggleSidebar: () => void;
  navigate: (route: Route) => void;
  toast: (text: string) => void;
  error: (text: string) => void;
  refresh: () => void;
  version: number;
}

// What the screen of a route gets from the frame: the context, and the title of its header
// and its icon from the list of screens.
export interface ScreenProps {
  ctx: ScreenContext;
  title: string;
  icon: LucideIcon;
}
