import { expect, it } from "vitest";
import { formatBytes } from "./sizes";

it("sizes are written in decimal units", () => {
  const cases: [number, string][] = [
    [0, "0 B"],
    [999, "999 B"],
    [1000, "1.0 KB"],
    [123456, "123 KB"],
    [99_949, "99.9 KB"],
    [1_500_000, "1.5 MB"],
    [2_000_000_000, "2.0 GB"],
    [5_000_000_000_000_000, "5000 TB"],
  ];
  for (const [bytes, text] of cases) expect(formatBytes(bytes), String(bytes)).toBe(text);
});
