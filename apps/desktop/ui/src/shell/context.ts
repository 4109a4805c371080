// What every application screen is handed by the shell.
import type { DriveStatus } from "../bridge/commands";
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
