// The Settings screen: which AI answers, web access for AI apps on the web, transcribing
// recordings, people in photos, the feature switches and the Pemrik account, over its area's
// sentence for the sections not in this build.
import { areas } from "../../app/areas";
import type { ScreenProps } from "../../app/context";
import { EmptyState } from "../../ui/EmptyState";
import { AccountSection } from "./AccountSection";
import { AnswersSection } from "../../ui/answers/AnswersSection";
import { FeaturesSection } from "./FeaturesSection";
import { PeopleSection } from "./PeopleSection";
import { SpeechSection } from "./SpeechSection";
import { WebSection } from "./WebSection";

export function SettingsScreen({ ctx, title, icon }: ScreenProps) {
  return (
    <div className="flex h-full flex-col overflow-y-auto">
      <div className="mx-auto flex w-full max-w-[640px] flex-col gap-4 px-6 pt-6">
        <AnswersSection ctx={ctx} />
        <WebSection ctx={ctx} />
        <SpeechSection ctx={ctx} />
        <PeopleSection ctx={ctx} />
        <FeaturesSection ctx={ctx} />
        <AccountSection ctx={ctx} />
      </div>
      <div className="flex-1">
        <EmptyState icon={icon} title={title} text={areas.ai} />
      </div>
    </div>
  );
}
