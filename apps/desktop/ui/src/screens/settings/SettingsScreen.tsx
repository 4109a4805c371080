// The Settings screen: the Pemrik account, web access for AI apps on the web, and the
// feature switches, over its area's sentence for the sections not in this build.
import { areas } from "../../app/areas";
import type { ScreenProps } from "../../app/context";
import { EmptyState } from "../../ui/EmptyState";
import { AccountSection } from "./AccountSection";
import { FeaturesSection } from "./FeaturesSection";
import { WebSection } from "./WebSection";

export function SettingsScreen({ ctx, title, icon }: ScreenProps) {
  return (
    <div className="flex h-full flex-col overflow-y-auto">
      <div className="mx-auto flex w-full max-w-[640px] flex-col gap-4 px-6 pt-6">
        <AccountSection ctx={ctx} />
        <WebSection ctx={ctx} />
        <FeaturesSection ctx={ctx} />
      </div>
      <div className="flex-1">
        <EmptyState icon={icon} title={title} text={areas.ai} />
      </div>
    </div>
  );
}
