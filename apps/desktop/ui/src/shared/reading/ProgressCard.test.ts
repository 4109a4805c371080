import { describe, expect, it } from "vitest";
import { progressCard } from "./ProgressCard";
import { readingStatus } from "../../testing/fakeBridge";


describe("background-progress card", () => {
  it("tells a model download, then photo preparation, else nothing outside Settings", () => {
    const model = readingStatus({ running: true, progress: { model: { done: 52_428_800, total: 157_286_400 } } });
    expect(progressCard(model)).toEqual({ title: "Getting photo search ready", detail: "Downloading the model: 50 MB of 150 MB", share: 1 / 3 });
    const photos = readingStatus({ running: true, progress: { photos_total: 12000, photos_done: 1500 } });
    expect(progressCard(photos)).toEqual({ title: "Preparing photos for search", detail: "1,500 of 12,000 photos", share: 0.125 });
    const checking = readingStatus({ running: true, progress: { done: 0, total: 0 } });
    expect(progressCard(checking)).toBeNull();
    expect(progressCard(checking, true)).toEqual({ title: "Checking your computer for new photos", detail: "Recordings and scans too", share: null });
    expect(progressCard(readingStatus({ running: false, progress: { photos_total: 5 } }))).toBeNull();
    expect(progressCard(readingStatus({ running: true, progress: { model: { done: 0, total: 0 } } }))?.share).toBeNull();
    // A download that failed says so whether or not a scan runs, and never as still downloading.
    const failed = { ...readingStatus(), photo_search: { on: true, model: "failed" as const, failure: "couldn't connect to 127.0.0.1:1" } };
    expect(progressCard(failed)).toEqual({
      title: "Photo search isn't ready",
      detail: "Its model couldn't be downloaded: couldn't connect to 127.0.0.1:1",
      share: null,
      failed: true,
    });
    expect(progressCard({ ...failed, photo_search: { ...failed.photo_search, on: false } })).toBeNull();
  });
});
