import { cleanup, configure } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { setTransport } from "./bridge/ipc";
import { forgetReadingStatus } from "./shared/reading/readingStatus";
import { forgetVaultDetails } from "./shared/vaults/vaultDetails";

// No test draws with WebGL: screens that host the intro get its flat pictures alone.
vi.mock("./intro/stageLoader", () => ({ defaultStageLoader: null }));

// A screen drawn again after a bridge call (the account screen after logging out) can take
// over a second while the rest of the suite runs; finding it may wait up to 10 s.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
  setTransport(null);
  forgetReadingStatus();
  forgetVaultDetails();
  try {
    localStorage.clear();
  } catch {
    // a test replaced the storage
  }
});
