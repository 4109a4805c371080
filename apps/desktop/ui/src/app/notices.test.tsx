import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { NoticeLine, useNotices } from "./notices";

let notices: ReturnType<typeof useNotices>;
function Probe() {
  notices = useNotices();
  return <NoticeLine notice={notices.notice} />;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("a plain notice lasts 3.2 s and an error 6 s", () => {
  render(<Probe />);
  act(() => notices.toast("Added Work"));
  expect(screen.getByRole("status").textContent).toBe("Added Work");
  act(() => vi.advanceTimersByTime(3199));
  expect(screen.queryByRole("status")).not.toBeNull();
  act(() => vi.advanceTimersByTime(1));
  expect(screen.queryByRole("status")).toBeNull();
  act(() => notices.error("That didn't work."));
  act(() => vi.advanceTimersByTime(5999));
  expect(screen.getByRole("alert").textContent).toBe("That didn't work.");
  act(() => vi.advanceTimersByTime(1));
  expect(screen.queryByRole("alert")).toBeNull();
});

it("a second notice within 3.2 s replaces the first and gets its own full time", () => {
  render(<Probe />);
  act(() => notices.toast("first"));
  act(() => vi.advanceTimersByTime(3000));
  act(() => notices.toast("second"));
  expect(screen.getAllByRole("status")).toHaveLength(1);
  expect(screen.getByRole("status").textContent).toBe("second");
  act(() => vi.advanceTimersByTime(3100));
  expect(screen.getByRole("status").textContent).toBe("second");
  act(() => vi.advanceTimersByTime(100));
  expect(screen.queryByRole("status")).toBeNull();
});

it("an error that no longer holds can be taken away; a plain notice stays its time", () => {
  render(<Probe />);
  act(() => notices.error("the drive is locked"));
  act(() => notices.dismissError());
  expect(screen.queryByRole("alert")).toBeNull();
  act(() => notices.toast("Your drive is open"));
  act(() => notices.dismissError());
  expect(screen.getByRole("status").textContent).toBe("Your drive is open");
  act(() => vi.advanceTimersByTime(3200));
  expect(screen.queryByRole("status")).toBeNull();
});
