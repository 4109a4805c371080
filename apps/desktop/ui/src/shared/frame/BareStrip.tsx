// The strip of a full-window screen (a gate, the frame while it loads): bare, only there to
// move the window by.
import { windowDrag } from "../../bridge/ipc";

export function BareStrip() {
  return <div {...windowDrag} data-testid="title-strip" className="h-10 shrink-0" />;
}
