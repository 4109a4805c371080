// The one list of the application's screens: each route's title, its icon and the screen
// the frame shows for it.
import { Database, HardDrive, MessageSquare, Plug, RotateCcwClock, Settings, ShieldCheck, type LucideIcon } from "lucide-react";
import { lazy, type ComponentType } from "react";
import type { ScreenContext, ScreenProps } from "../shared/frame/context";
import type { RouteName } from "../shared/frame/routes";
import { DriveScreen, driveHeading } from "./drive/DriveScreen";

// The Drive screen comes first and is in the page itself; each other screen's code is a chunk
// of its own, loaded while the first screen shows (`loadScreens`), so the page the window
// parses before it draws is smaller.
const chunks = {
  access: () => import("./access/AccessScreen").then((m) => ({ default: m.AccessScreen })),
  activity: () => import("./activity/ActivityScreen").then((m) => ({ default: m.ActivityScreen })),
  ask: () => import("./ask/AskScreen").then((m) => ({ default: m.AskScreen })),
  connections: () => import("./connections/ConnectionsScreen").then((m) => ({ default: m.ConnectionsScreen })),
  settings: () => import("./settings/SettingsScreen").then((m) => ({ default: m.SettingsScreen })),
  storage: () => import("./storage/StorageScreen").then((m) => ({ default: m.StorageScreen })),
};

export function loadScreens(): Promise<unknown> {
  return Promise.all(Object.values(chunks).map((load) => load()));
}

export interface Screen {
  title: string;
  icon: LucideIcon;
  component: ComponentType<ScreenProps>;
  // the header's title where it is not the screen's own; none keeps the title
  heading?: (ctx: ScreenContext) => string | null;
}

export const screens: Record<RouteName, Screen> = {
  ask: { title: "Ask", icon: MessageSquare, component: lazy(chunks.ask) },
  drive: { title: "Drive", icon: HardDrive, component: DriveScreen, heading: driveHeading },
  connections: { title: "Connections", icon: Plug, component: lazy(chunks.connections) },
  storage: { title: "Storage", icon: Database, component: lazy(chunks.storage) },
  access: { title: "AI access", icon: ShieldCheck, component: lazy(chunks.access) },
  activity: { title: "Activity", icon: RotateCcwClock, component: lazy(chunks.activity) },
  settings: { title: "Settings", icon: Settings, component: lazy(chunks.settings) },
};
