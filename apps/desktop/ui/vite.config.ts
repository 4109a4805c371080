import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page is embedded in the executable and served from memory, so the build must not
// inline anything as a script the content policy would refuse: no inline module preload
// helper, and fonts stay files.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test-setup.ts"],
    // Some tests render the whole window or build the 3D scene, which takes over 4 s when the
    // machine is busy with the rest of the suite; the default 5 s would fail them for that alone.
    testTimeout: 30000,
  },
});
