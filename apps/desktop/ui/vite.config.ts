import { createReadStream, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// pdf.js reads its standard fonts, character maps and script image decoders by address from
// folders: the build writes them under /pdfjs/ (embedded with the rest of the page) and the
// development server serves them from the package.
const pdfjsRoot = fileURLToPath(new URL("./node_modules/pdfjs-dist/", import.meta.url));
const pdfjsFolders: Record<string, (name: string) => boolean> = {
  standard_fonts: () => true,
  cmaps: () => true,
  // the decoders' WebAssembly builds are left out: the page's policy refuses WebAssembly
  wasm: (name) => name.endsWith("_nowasm_fallback.js") || name.startsWith("LICENSE"),
};

function pdfjsData(): Plugin {
  const files = () =>
    Object.entries(pdfjsFolders).flatMap(([folder, wanted]) =>
      readdirSync(join(pdfjsRoot, folder))
        .filter(wanted)
        .map((name) => `${folder}/${name}`),
    );
  return {
    name: "pdfjs-data",
    generateBundle() {
      for (const file of files()) this.emitFile({ type: "asset", fileName: `pdfjs/${file}`, source: readFileSync(join(pdfjsRoot, file)) });
    },
    configureServer(server) {
      const served = new Set(files());
      server.middlewares.use("/pdfjs/", (request, response, next) => {
        const file = decodeURIComponent((request.url ?? "").split("?")[0].replace(/^\//, ""));
        if (!served.has(file)) return next();
        response.setHeader("Content-Length", statSync(join(pdfjsRoot, file)).size);
        createReadStream(join(pdfjsRoot, file)).pipe(response);
      });
    },
  };
}

// The page is embedded in the executable and served from memory, so the build must not
// inline anything as a script the content policy would refuse: no inline module preload
// helper, and fonts stay files.
export default defineConfig({
  plugins: [react(), tailwindcss(), pdfjsData()],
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
