// Which files an answer shows as cards: when the question asks to show, find or fetch
// something, each distinct source of a kind a person opens (PDF, photo, document,
// spreadsheet, slides, text) gets one, except mail message files and the photos the person
// results already show.
const asking = /\b(show|find|open|locate|where|download|give|get|pull)\b/i;

const kinds: [RegExp, string][] = [
  [/\.pdf$/i, "PDF"],
  [/\.(png|jpe?g|gif|heic|webp|svg)$/i, "Photo"],
  [/\.(docx?|pages|rtf)$/i, "Document"],
  [/\.(xlsx?|csv|numbers)$/i, "Spreadsheet"],
  [/\.(pptx?|key)$/i, "Slides"],
  [/\.(md|txt)$/i, "Text"],
];

// The kind a card names for a path, or null when the path gets no card.
export function cardKind(path: string): string | null {
  for (const [pattern, kind] of kinds) if (pattern.test(path)) return kind;
  return null;
}

export function cardPaths(question: string, sources: string[], shownInResults: Set<string>): string[] {
  if (!asking.test(question)) return [];
  return [...new Set(sources)].filter((path) => cardKind(path) !== null && !path.endsWith("/message.md") && !shownInResults.has(path));
}
