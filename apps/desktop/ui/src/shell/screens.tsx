// The screen of each route. The screens themselves come with their own areas; until then
// each route shows an empty state with the sentence its area answers with.
import { Database, HardDrive, MessageSquare, Plug, RotateCcwClock, Settings, ShieldCheck, type LucideIcon } from "lucide-react";
import { AccountSection } from "../settings/AccountSection";
import { Dialog } from "../ui/Dialog";
import { EmptyState } from "../ui/EmptyState";
import type { ScreenContext } from "./context";
import { Layout } from "./Layout";
import { vaultOf, type RouteName } from "./routes";

export const areas = {
  ai: "Not in this build of Pemrik yet: Ask, AI settings and AI access.",
  files: "Not in this build of Pemrik yet: files, photos and storage.",
  connections: "Not in this build of Pemrik yet: connections and imports.",
};

const screens: Record<RouteName, { title: string; icon: LucideIcon; sentence: string }> = {
  ask: { title: "Ask", icon: MessageSquare, sentence: areas.ai },
  drive: { title: "Drive", icon: HardDrive, sentence: areas.files },
  connections: { title: "Connections", icon: Plug, sentence: areas.connections },
  storage: { title: "Storage", icon: Database, sentence: areas.files },
  access: { title: "AI access", icon: ShieldCheck, sentence: areas.ai },
  activity: { title: "Activity", icon: RotateCcwClock, sentence: areas.ai },
  settings: { title: "Settings", icon: Settings, sentence: areas.ai },
};

function screenTitle(ctx: ScreenContext): string {
  const { route, status } = ctx;
  if (route.name === "drive") {
    const vault = vaultOf(route.path);
    if (vault !== null) return status.vaults.find((v) => v.id === vault)?.name ?? vault;
  }
  return screens[route.name].title;
}

export function RouteScreen({ ctx }: { ctx: ScreenContext }) {
  const { route } = ctx;
  const screen = screens[route.name];
  const title = screenTitle(ctx);
  const body = <EmptyState key={route.name === "drive" ? route.path : route.name} icon={screen.icon} title={title} text={screen.sentence} />;
  if (route.name === "settings")
    return (
      <Layout ctx={ctx} title={title}>
        <div className="flex h-full flex-col overflow-y-auto">
          <div className="mx-auto w-full max-w-[640px] px-6 pt-6">
            <AccountSection ctx={ctx} />
          </div>
          <div className="flex-1">{body}</div>
        </div>
      </Layout>
    );
  if (route.name !== "drive") return <Layout ctx={ctx} title={title}>{body}</Layout>;
  const closePreview = () => ctx.navigate({ name: "drive", path: route.path });
  return (
    <>
      <Layout ctx={ctx} title={title}>
        {body}
      </Layout>
      <Dialog open={route.preview !== undefined} title="File in Drive" width={760} close={closePreview}>
        <EmptyState title={route.preview?.split("/").pop() ?? ""} text={areas.files} />
      </Dialog>
    </>
  );
}
