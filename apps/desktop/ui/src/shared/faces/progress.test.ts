// How face catch-up payloads read, including the locale's digit grouping and payloads that
// are not progress at all.
import { describe, expect, it } from "vitest";
import type { FacesProgress } from "../../bridge/commands";
import { facesProgress, progressText } from "./progress";

describe("face catch-up progress text", () => {
  it.each<[string, FacesProgress, string]>([
    ["an error says its sentence", { phase: "error", error: "face models are not ready" }, "face models are not ready"],
    ["an error without a sentence", { phase: "error", error: "" }, "Face search could not finish."],
    ["an error object missing its sentence", { phase: "error" }, "Face search could not finish."],
    ["stopped", { phase: "stopped" }, "Face indexing stopped."],
    ["done", { phase: "done", completed: 3, total: 3, bytes: 0 }, "Face indexing finished."],
    ["download ignores its byte count", { phase: "download", completed: 0, total: 0, bytes: 5_000_000 }, "Downloading face models…"],
    ["index with its total", { phase: "index", completed: 2, total: 12_400, bytes: 0 }, "Indexing photos · 2 of 12,400"],
    ["index without a total", { phase: "index", completed: 7, total: 0 }, "Indexing photos · 7"],
    ["index without a count reads 0", { phase: "index", total: 5 }, "Indexing photos · 0 of 5"],
    ["an unknown phase reads as indexing", { phase: "scan", completed: 1500 }, "Indexing photos · 1,500"],
  ])("%s", (_, payload, text) => {
    expect(progressText(payload, "en-US")).toBe(text);
  });

  it("numbers follow the given locale", () => {
    expect(progressText({ phase: "index", completed: 1234, total: 56789 }, "de-DE")).toBe("Indexing photos · 1.234 of 56.789");
  });

  it.each([null, "done", 3, [], { completed: 1 }, { phase: 4 }])("%j is not a progress payload", (payload) => {
    expect(facesProgress(payload)).toBeNull();
  });
});
