import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeBridge, readingStatus } from "../../testing/fakeBridge";
import { useReadingStatus } from "./readingStatus";

afterEach(() => vi.useRealTimers());


function Polling() {
  useReadingStatus(0);
  return null;
}

describe("reading status", () => {
  it("polls the reading status every 1.5 s while it runs, 8 s otherwise, and stops when gone", async () => {
    let running = true;
    const calls = fakeBridge({ reading_status: () => readingStatus({ running }) });
    vi.useFakeTimers();
    const view = render(<Polling />);
    const asks = () => calls.filter((c) => c.cmd === "reading_status").length;
    await act(async () => undefined);
    expect(asks()).toBe(1);
    await act(async () => vi.advanceTimersByTime(1500));
    expect(asks()).toBe(2);
    running = false;
    await act(async () => vi.advanceTimersByTime(1500));
    expect(asks()).toBe(3);
    await act(async () => vi.advanceTimersByTime(7900));
    expect(asks()).toBe(3);
    await act(async () => vi.advanceTimersByTime(100));
    expect(asks()).toBe(4);
    view.unmount();
    await act(async () => vi.advanceTimersByTime(60000));
    expect(asks()).toBe(4);
  });
});
