import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { setTransport } from "./bridge/ipc";

afterEach(() => {
  cleanup();
  setTransport(null);
  try {
    localStorage.clear();
  } catch {
    // a test replaced the storage
  }
});
