import { describe, expect, it } from "vitest";
import { scopeLabel, toggledScope } from "./ScopePicker";

const vaults = [
  { id: "persona", name: "Persona", isolated: false, files: 0, bytes: 0, services: [] },
  { id: "personal", name: "Personal", isolated: false, files: 0, bytes: 0, services: [] },
  { id: "work", name: "Work", isolated: true, files: 0, bytes: 0, services: [] },
];

describe("the vault scope", () => {
  it.each<[string[], string, string[]]>([
    [["persona", "personal"], "work", ["persona", "personal", "work"]],
    [["persona", "personal", "work"], "work", ["persona", "personal"]],
    [["persona", "personal"], "personal", ["persona", "personal"]],
    [["persona", "personal"], "persona", ["persona", "personal"]],
    [["personal"], "personal", ["personal"]],
  ])("%j toggling %s gives %j", (scope, id, expected) => {
    expect(toggledScope(scope, id)).toEqual(expected);
  });

  it("names the chosen vaults and the archive", () => {
    expect(scopeLabel(vaults, ["personal", "work"], false)).toBe("Search in Personal, Work");
    expect(scopeLabel(vaults, [], true)).toBe("Search in a vault + archive");
  });
});
