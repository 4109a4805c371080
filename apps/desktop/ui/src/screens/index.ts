// The one list of the application's screens: each route's title, its icon and the screen
// the frame shows for it.
import { Database, HardDrive, MessageSquare, Plug, RotateCcwClock, Settings, ShieldCheck, type LucideIcon } from "lucide-react";
import type { ComponentType } from "react";
import type { ScreenContext, ScreenProps } from "../shared/frame/context";
import type { RouteName } from "../shared/frame/routes";
import { AccessScreen } from "./access/AccessScreen";
import { ActivityScreen } from "./activity/ActivityScreen";
import { AskScreen } from "./ask/AskScreen";
import { ConnectionsScreen } from "./connections/ConnectionsScreen";
import { DriveScreen, driveHeading } from "./drive/DriveScreen";
import { SettingsScreen } from "./settings/SettingsScreen";
import { StorageScreen } from "./storage/StorageScreen";

export interface Screen {
  title: string;
  icon: LucideIcon;
  component: ComponentType<ScreenProps>;
  // the header's title where it is not the screen's own; none keeps the title
  heading?: (ctx: ScreenContext) => string | null;
}

export const screens: Record<RouteName, Screen> = {
  ask: { title: "Ask", icon: MessageSquare, component: AskScreen },
  drive: { title: "Drive", icon: HardDrive, component: DriveScreen, heading: driveHeading },
  connections: { title: "Connections", icon: Plug, component: ConnectionsScreen },
  storage: { title: "Storage", icon: Database, component: StorageScreen },
  access: { title: "AI access", icon: ShieldCheck, component: AccessScreen },
  activity: { title: "Activity", icon: RotateCcwClock, component: ActivityScreen },
  settings: { title: "Settings", icon: Settings, component: SettingsScreen },
};
