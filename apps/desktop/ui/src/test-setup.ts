import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { setTransport } from "./bridge/ipc";

// No test draws with WebGL: screens that host the intro get its flat pictures alone.
vi.mock("./intro/stageLoader", () => ({ defaultStageLoader: null }));

afterEach(() => {
  cleanup();
  setTransport(null);
  try {
    localStorage.clear();
  } catch {
    // a test replaced the storage
  }
});
