import { render } from "@testing-library/react";
import { expect, it } from "vitest";
import { idHash, tileColours, tileGeometry, vaultLook, vaultPalette, VaultTile } from "./vaultLook";

it("presets, numbered presets, words in the id and the hashed palette", () => {
  const cases: [string, string, string][] = [
    ["persona", "#7c3aed", "persona"],
    ["personal", "#0ea5e9", "user"],
    ["work-2", "#0d9488", "briefcase"],
    ["startup-10", "#ea580c", "rocket"],
    ["family-photos", vaultPalette[idHash("family-photos") % 8], "house"],
    ["my-research", vaultPalette[idHash("my-research") % 8], "graduation"],
    // n o t e s: ((((110 × 31 + 111) × 31 + 116) × 31 + 101) × 31 + 115) mod 8 = 1
    ["notes", "#db2777", "folder"],
  ];
  for (const [id, accent, icon] of cases) expect(vaultLook(id), id).toEqual({ accent, icon });
  // h × 31 + c over code points, kept unsigned 32-bit
  expect(idHash("")).toBe(0);
  expect(idHash("ab")).toBe(97 * 31 + 98);
  expect(idHash("a".repeat(20))).toBeLessThan(2 ** 32);
  expect(vaultLook("").accent).toBe("#8b5cf6");
});

it("the tile mixes the accent towards the ink and sizes its icon by the tile", () => {
  expect(tileColours("#0ea5e9")).toEqual({ icon: "#0e8eca", background: "rgb(14 165 233 / 0.1)", ring: "rgb(14 165 233 / 0.2)" });
  expect(tileColours("#fff").icon).toBe("#d9dadd");
  expect(tileColours("tomato").icon).toBe("color-mix(in srgb, tomato 84%, #0f1729)");
  expect(tileGeometry(20)).toEqual({ radius: 4.6, icon: 11.5, strokeWidth: 2.4 });
  expect(tileGeometry(28)).toEqual({ radius: 6.4, icon: 16, strokeWidth: 2.1 });
  expect(tileGeometry(56).strokeWidth).toBe(1.9);
  expect(tileGeometry(57).strokeWidth).toBe(1.6);
  const { container } = render(<VaultTile size={20} accent="#0d9488" icon="no-such-icon" />);
  expect(container.querySelector("[data-vault-icon]")?.getAttribute("data-vault-icon")).toBe("folder");
});
