// The Settings screen: where the drive lives, what Pemrik reads, the working copy, which AI
// answers, web access for AI apps on the web, transcribing recordings, people in photos, the
// feature switches, encryption and the Pemrik account. The sections are one list, in the
// order they show.
import type { ScreenProps } from "../../shared/frame/context";
import { AccountSection } from "./AccountSection";
import { DriveLocationSection } from "./DriveLocationSection";
import { EncryptionSection } from "./EncryptionSection";
import { AnswersSection } from "../../shared/answers/AnswersSection";
import { FeaturesSection } from "./FeaturesSection";
import { PeopleSection } from "./PeopleSection";
import { ReadingSection } from "./ReadingSection";
import { SpeechSection } from "./SpeechSection";
import { WebSection } from "./WebSection";
import { WorkingCopySection } from "./WorkingCopySection";
import type { ComponentType } from "react";
import type { ScreenContext } from "../../shared/frame/context";

const sections: ComponentType<{ ctx: ScreenContext }>[] = [
  DriveLocationSection,
  ReadingSection,
  WorkingCopySection,
  AnswersSection,
  WebSection,
  SpeechSection,
  PeopleSection,
  FeaturesSection,
  EncryptionSection,
  AccountSection,
];

export function SettingsScreen({ ctx }: ScreenProps) {
  return (
    <div className="flex h-full flex-col overflow-y-auto">
      <div className="mx-auto flex w-full max-w-[640px] flex-col gap-4 px-6 py-6">
        {sections.map((Section, i) => (
          <Section key={i} ctx={ctx} />
        ))}
      </div>
    </div>
  );
}
