// Storage: not in this build yet, so the route shows its area's sentence.
import { areas } from "../../app/areas";
import type { ScreenProps } from "../../app/context";
import { EmptyState } from "../../ui/EmptyState";

export function StorageScreen({ title, icon }: ScreenProps) {
  return <EmptyState icon={icon} title={title} text={areas.files} />;
}
