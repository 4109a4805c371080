import { describe, expect, it } from "vitest";
import type { FeatureSetting } from "../../bridge/commands";
import { controlOf, environmentNote, featureTitle } from "./features";

const setting = (fields: Partial<FeatureSetting>): FeatureSetting => ({ name: "photo_search", default: "off", choices: ["on", "off"], about: "", value: "off", source: "default", ...fields });

describe("feature rows", () => {
  it("titles and controls", () => {
    expect(featureTitle("face_search")).toBe("Face search");
    expect(featureTitle("linkedin")).toBe("LinkedIn");
    expect(controlOf(setting({}))).toBe("switch");
    expect(controlOf(setting({ name: "linkedin", choices: ["live", "archive", "off"] }))).toBe("choices");
    expect(controlOf(setting({ name: "relay_url", choices: [] }))).toBe("text");
  });

  it("names the environment variable that sets a switch", () => {
    expect(environmentNote(setting({ source: "environment" }))).toBe("Set for now by PEMRIK_FEATURE_PHOTO_SEARCH.");
    expect(environmentNote(setting({ source: "settings" }))).toBeNull();
  });
});
