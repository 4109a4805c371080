// The intro host's timing over the flat pictures, with and without a ready stage, and its
// guard around a stage that can't load.
import { act, render, screen } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IntroHost, type StageLoader, type StageProps } from "./IntroHost";

const shown = () => screen.getByTestId("intro").getAttribute("data-step");
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

function setVisible(visible: boolean) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (visible ? "visible" : "hidden") });
  act(() => void document.dispatchEvent(new Event("visibilitychange")));
}

const readyStage: StageLoader = async () => ({
  Stage: ({ onReadyChange }: StageProps) => {
    useEffect(() => onReadyChange(true), [onReadyChange]);
    return <canvas />;
  },
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setVisible(true);
});

describe("intro host", () => {
  it("without a ready stage the steps start after 2.5 s, each for its own time", async () => {
    render(<IntroHost loadStage={null} />);
    await wait(2499);
    expect(shown()).toBe("intro");
    await wait(1); // the wait is over: the first step's 4 s begin
    await wait(3999);
    expect(shown()).toBe("intro");
    await wait(1);
    expect(shown()).toBe("connect");
    expect(screen.getByTestId("intro").querySelector("[data-picture=connect]")).toBeTruthy();
  });

  it("a ready stage starts the cycle at once; the last step stays 4 s before the first comes back", async () => {
    render(<IntroHost loadStage={readyStage} />);
    await wait(0);
    const seen: string[] = [];
    for (const ms of [4000, 4000, 4500, 5000, 4500]) {
      await wait(ms - 1);
      seen.push(shown()!);
      await wait(1);
    }
    expect(seen).toEqual(["intro", "connect", "ask", "any-ai", "control"]);
    expect(shown()).toBe("start");
    await wait(3999);
    expect(shown()).toBe("start");
    await wait(1);
    expect(shown()).toBe("intro");
  });

  it("a hidden page pauses the cycle, and a visible one resumes the same step with its full time", async () => {
    render(<IntroHost loadStage={readyStage} />);
    await wait(3000);
    setVisible(false);
    await wait(60_000);
    expect(shown()).toBe("intro");
    setVisible(true);
    await wait(3999);
    expect(shown()).toBe("intro");
    await wait(1);
    expect(shown()).toBe("connect");
  });

  it("reduced motion shows only the last step and never advances", async () => {
    vi.stubGlobal("matchMedia", (query: string) => ({
      matches: query.includes("reduce"),
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
    }));
    render(<IntroHost loadStage={readyStage} />);
    expect(shown()).toBe("start");
    await wait(60_000);
    expect(shown()).toBe("start");
    expect(screen.getByTestId("intro").querySelector("[data-picture=start]")).toBeTruthy();
  });

  it("a stage that fails to load is turned off with a warning and the flat pictures stay", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const broken: StageLoader = () => Promise.reject(new Error("no WebGL"));
    const { unmount } = render(<IntroHost loadStage={broken} />);
    await wait(0);
    expect(warn).toHaveBeenCalledWith("[intro] 3D stage disabled", expect.any(Error));
    expect(screen.getByTestId("intro").querySelector("[data-picture=intro]")).toBeTruthy();
    expect(screen.getByTestId("intro").querySelector("canvas")).toBeNull();
    unmount();
    warn.mockClear();
    render(<IntroHost loadStage={broken} />);
    await wait(0);
    expect(warn).not.toHaveBeenCalled();
    vi.restoreAllMocks();
  });
});
