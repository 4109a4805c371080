import { expect, it } from "vitest";
import { canLandIn } from "./moving";

it("items land neither in themselves nor below themselves, and a move needs another folder", () => {
  const cases: [string, string[], boolean, boolean][] = [
    ["/p/Taxes", ["/p/Taxes"], true, false],
    ["/p/Taxes/2024", ["/p/Taxes"], true, false],
    // a sibling whose name starts like the item is not inside it
    ["/p/Taxes 2", ["/p/Taxes"], false, true],
    ["/p", ["/p/Taxes", "/p/a.txt"], false, false],
    ["/p", ["/p/Taxes", "/p/a.txt"], true, true],
    ["/p", ["/p/Taxes", "/q/b.txt"], false, true],
  ];
  for (const [folder, paths, copy, lands] of cases) expect(canLandIn(folder, paths, copy), `${folder} ${paths} ${copy}`).toBe(lands);
});
