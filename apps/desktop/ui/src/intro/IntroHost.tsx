// The intro inside the account screen: cycles the steps over the flat pictures and hosts the
// lazily loaded 3D stage above them, behind a guard that turns the stage off for good (for
// this page) when it or its loading fails.
import { Component, lazy, Suspense, useEffect, useMemo, useState, type ComponentType, type ReactNode } from "react";
import { FlatPicture } from "./FlatPictures";
import { defaultStageLoader } from "./stageLoader";
import { lastStep, stepMillis, introSteps } from "./steps";

export interface StageProps {
  step: number;
  reducedMotion: boolean;
  onReadyChange: (ready: boolean) => void;
}
export type StageLoader = () => Promise<{ Stage: ComponentType<StageProps> }>;

// Without a ready report the steps start over the flat pictures after this long.
export const readyWaitMillis = 2500;

const reducedMotionQuery = "(prefers-reduced-motion: reduce)";

function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(() => globalThis.matchMedia?.(reducedMotionQuery).matches ?? false);
  useEffect(() => {
    const query = globalThis.matchMedia?.(reducedMotionQuery);
    if (!query) return;
    const changed = () => setReduced(query.matches);
    query.addEventListener("change", changed);
    return () => query.removeEventListener("change", changed);
  }, []);
  return reduced;
}

function usePageVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState !== "hidden");
  useEffect(() => {
    const changed = () => setVisible(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", changed);
    return () => document.removeEventListener("visibilitychange", changed);
  }, []);
  return visible;
}

// The step shown: advances while (ready or the wait is over) and visible and motion allowed;
// every change of the step or of that condition starts the step's full time again.
export function useIntroStep(ready: boolean, reducedMotion: boolean, visible: boolean): number {
  const [step, setStep] = useState(0);
  const [waited, setWaited] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setWaited(true), readyWaitMillis);
    return () => clearTimeout(timer);
  }, []);
  const running = (ready || waited) && visible && !reducedMotion;
  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => setStep((s) => (s + 1) % introSteps.length), stepMillis(step));
    return () => clearTimeout(timer);
  }, [running, step]);
  return reducedMotion ? lastStep : step;
}

// Failed stages stay off until the page is loaded again.
const failedLoaders = new WeakSet<StageLoader>();
const lazyStages = new WeakMap<StageLoader, ComponentType<StageProps>>();

function lazyStage(load: StageLoader): ComponentType<StageProps> {
  let found = lazyStages.get(load);
  if (!found) {
    found = lazy(async () => ({ default: (await load()).Stage }));
    lazyStages.set(load, found);
  }
  return found;
}

class StageGuard extends Component<{ load: StageLoader; children: ReactNode }, { failed: boolean }> {
  state = { failed: failedLoaders.has(this.props.load) };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    failedLoaders.add(this.props.load);
    console.warn("[intro] 3D stage disabled", error);
  }
  render() {
    return this.state.failed ? null : this.props.children;
  }
}

export function IntroHost({ loadStage = defaultStageLoader }: { loadStage?: StageLoader | null }) {
  const reducedMotion = useReducedMotion();
  const visible = usePageVisible();
  const [ready, setReady] = useState(false);
  const step = useIntroStep(ready, reducedMotion, visible);
  const Stage = useMemo(() => (loadStage ? lazyStage(loadStage) : null), [loadStage]);
  return (
    <div aria-hidden className="relative size-full overflow-hidden" data-testid="intro" data-step={introSteps[step].id}>
      <div
        className="absolute inset-0 flex items-center justify-center transition-opacity"
        style={{ opacity: ready ? 0 : 1, transitionDuration: ready ? "200ms" : "500ms" }}
      >
        <FlatPicture step={step} />
      </div>
      {Stage && loadStage ? (
        <div className="absolute inset-0">
          <StageGuard load={loadStage}>
            <Suspense fallback={null}>
              <Stage step={step} reducedMotion={reducedMotion} onReadyChange={setReady} />
            </Suspense>
          </StageGuard>
        </div>
      ) : null}
    </div>
  );
}
