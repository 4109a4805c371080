// The words a text uses for the computer it runs on, chosen once from the page's user
// agent: Mac texts by default, PC texts on Windows, plain "computer" texts on Linux.

export interface PlatformWords {
  Mac: string;
  macOS: string;
  Movies: string;
}

export function platformWords(userAgent: string = globalThis.navigator?.userAgent ?? ""): PlatformWords {
  if (userAgent.includes("Windows")) return { Mac: "PC", macOS: "Windows", Movies: "Videos" };
  if (userAgent.includes("Linux")) return { Mac: "computer", macOS: "Linux", Movies: "Videos" };
  return { Mac: "Mac", macOS: "macOS", Movies: "Movies" };
}

export const words = platformWords();
