// Writes the application's icons, PNGs of the logo mark, from the front end's own drawing:
//   node scripts/icons.mjs <folder>
// The PNGs are committed; run this again (with rsvg-convert from librsvg2-bin) when the
// logo changes.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createServer } from "vite";

const folder = process.argv[2] ?? "icons";
mkdirSync(folder, { recursive: true });
const server = await createServer({ server: { middlewareMode: true }, appType: "custom", logLevel: "error" });
try {
  const { logoMark } = await server.ssrLoadModule("/src/glyphs/logo.ts");
  const { renderMark, svgText } = await server.ssrLoadModule("/src/glyphs/render.ts");
  for (const [name, size] of [["32x32", 32], ["128x128", 128], ["128x128@2x", 256]]) {
    // drawn at the size it is shown at, so each size gets its own level of detail
    const shown = name.endsWith("@2x") ? 128 : size;
    const svg = svgText(renderMark(logoMark(), { size: shown }), shown);
    const svgFile = join(folder, `${name}.svg`);
    writeFileSync(svgFile, svg);
    execFileSync("rsvg-convert", ["-w", String(size), "-h", String(size), "-o", join(folder, `${name}.png`), svgFile]);
    execFileSync("rm", [svgFile]);
  }
} finally {
  await server.close();
}
