import { expect, it } from "vitest";
import { platformWords } from "./platform";

it("the computer's words follow the user agent", () => {
  const cases: [string, ReturnType<typeof platformWords>][] = [
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15", { Mac: "computer", macOS: "Linux", Movies: "Videos" }],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36", { Mac: "PC", macOS: "Windows", Movies: "Videos" }],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", { Mac: "Mac", macOS: "macOS", Movies: "Movies" }],
    ["", { Mac: "Mac", macOS: "macOS", Movies: "Movies" }],
  ];
  for (const [agent, words] of cases) expect(platformWords(agent), agent).toEqual(words);
});
