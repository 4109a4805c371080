// The People section's status line and what each catch-up payload makes it read again.
import { describe, expect, it } from "vitest";
import type { FacesProgress } from "../../bridge/commands";
import { reloadAfter, statusLine } from "./people";

describe("people status line", () => {
  it.each([
    [{ on: false, indexed_count: 0, model_ready: false }, "0 photos indexed"],
    [{ on: true, indexed_count: 12, model_ready: false }, "12 photos indexed · Getting face search ready…"],
    [{ on: true, indexed_count: 12_400, model_ready: true }, "12,400 photos indexed"],
    // Off with the models missing is not "getting ready": nothing is being done.
    [{ on: false, indexed_count: 4, model_ready: false }, "4 photos indexed"],
  ])("%j reads %s", (status, line) => {
    expect(statusLine(status, "en-US")).toBe(line);
  });
});

describe("what a catch-up payload reloads", () => {
  it.each<[FacesProgress, ReturnType<typeof reloadAfter>]>([
    [{ phase: "done", completed: 3, total: 3 }, "all"],
    [{ phase: "stopped" }, "all"],
    [{ phase: "error", error: "x" }, "status"],
    [{ phase: "index", completed: 1, total: 9 }, "status"],
    [{ phase: "index", completed: 2, total: 9 }, "nothing"],
    [{ phase: "index", completed: 0, total: 9 }, "nothing"],
    [{ phase: "download", completed: 0, total: 0, bytes: 100 }, "nothing"],
  ])("%j: %s", (payload, again) => {
    expect(reloadAfter(payload)).toBe(again);
  });
});
