// The Settings screen: the Pemrik account section over its area's sentence.
import { areas } from "../../app/areas";
import type { ScreenProps } from "../../app/context";
import { EmptyState } from "../../ui/EmptyState";
import { AccountSection } from "./AccountSection";

export function SettingsScreen({ ctx, title, icon }: ScreenProps) {
  return (
    <div className="flex h-full flex-col overflow-y-auto">
      <div className="mx-auto w-full max-w-[640px] px-6 pt-6">
        <AccountSection ctx={ctx} />
      </div>
      <div className="flex-1">
        <EmptyState icon={icon} title={title} text={areas.ai} />
      </div>
    </div>
  );
}
