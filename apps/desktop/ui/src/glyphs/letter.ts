// The letter mark: the first letter or digit of a name in violet, for services, models and
// apps that have no drawing of their own. One mark is kept per letter.
import { large, small, text, fill, type Mark } from "./mark";

const kept = new Map<string, Mark>();

export function firstLetter(name: string): string {
  const found = name.trim().match(/[\p{L}\p{N}]/u);
  return found ? found[0].toUpperCase() : "?";
}

export function letterMark(name: string): Mark {
  const letter = firstLetter(name);
  let mark = kept.get(letter);
  if (!mark) {
    mark = {
      shapes: [
        text(24, 25, letter, 27, { ...fill("#7c3aed"), fontWeight: 600, lod: large }),
        text(24, 25, letter, 34, { ...fill("#7c3aed"), fontWeight: 700, lod: small }),
      ],
    };
    kept.set(letter, mark);
  }
  return mark;
}
