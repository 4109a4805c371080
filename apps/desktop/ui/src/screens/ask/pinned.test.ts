import { describe, expect, it } from "vitest";
import { nearEnd } from "./pinned";

describe("nearEnd", () => {
  it.each([
    [1000, 600, 400, true], // at the very end
    [1000, 520, 400, true], // 80 px above it
    [1000, 519, 400, false], // 81 px above it
    [300, 0, 400, true], // shorter than the box
    [5000, 0, 400, false], // at the top of a long thread
  ])("height %i, top %i, box %i: %s", (scrollHeight, scrollTop, clientHeight, pinned) => {
    expect(nearEnd({ scrollHeight, scrollTop, clientHeight })).toBe(pinned);
  });
});
