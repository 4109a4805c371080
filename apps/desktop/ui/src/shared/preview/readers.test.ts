import { describe, expect, it } from "vitest";
import { calendarEvents, codeTokens, highlightPieces, limitRows, parseCsv, sheetTables, slides, withoutFrontMatter } from "./readers";

describe("spreadsheets", () => {
  it("CSV keeps quoted commas, line breaks and doubled quotes; drops the byte-order mark", () => {
    const cases: [string, string[][]][] = [
      ["a,b\r\nc,d\n", [["a", "b"], ["c", "d"]]],
      ['\ufeff"x, y","say ""hi""",z', [["x, y", 'say "hi"', "z"]]],
      ['"two\nlines",1\r3,4', [["two\nlines", "1"], ["3", "4"]]],
      ["a,,\n", [["a", "", ""]]],
      ['a"b,c', [['a"b', "c"]]],
      ["", []],
    ];
    for (const [text, rows] of cases) expect(parseCsv(text), JSON.stringify(text)).toEqual(rows);
  });

  it("other sheets split at their markers, and 200 rows are shown over all tables", () => {
    const text = "intro\tx\n[Sheet: One]\na\tb\n[Sheet: Two]\nc";
    expect(sheetTables(text, "xlsx")).toEqual([
      { name: "Sheet", rows: [["intro", "x"]] },
      { name: "One", rows: [["a", "b"]] },
      { name: "Two", rows: [["c"]] },
    ]);
    const rows = (n: number) => Array.from({ length: n }, (_, i) => [String(i)]);
    const two = limitRows([{ name: "A", rows: rows(100) }, { name: "B", rows: rows(50) }]);
    expect([two.tables.map((t) => t.rows.length), two.cut]).toEqual([[100, 50], false]);
    const big = limitRows([{ name: "A", rows: rows(150) }, { name: "B", rows: rows(350) }]);
    expect([big.tables.map((t) => t.rows.length), big.cut]).toEqual([[150, 50], true]);
    const exact = limitRows([{ name: "A", rows: rows(200) }, { name: "B", rows: [] }]);
    expect(exact.cut).toBe(false);
  });
});

it("slides split at [Slide] and [Slide n] lines; empty text before the first is dropped", () => {
  expect(slides("[Slide 1]\nHello\n[Slide 2]\nBye")).toEqual([
    { name: "Slide 1", text: "Hello" },
    { name: "Slide 2", text: "Bye" },
  ]);
  expect(slides("Title page\n[Slide]\nA")).toEqual([
    { name: "Slides", text: "Title page" },
    { name: "Slide", text: "A" },
  ]);
  expect(slides("[Slide one]\nx")).toEqual([{ name: "Slides", text: "[Slide one]\nx" }]);
});

it("code marks strings, comments, numbers and the keywords of its language family", () => {
  const kinds = (line: string, ext: string) => codeTokens(line, ext).filter((t) => t.kind !== "plain").map((t) => `${t.kind}:${t.text}`);
  expect(kinds('const x = "a // b"; // note', "ts")).toEqual(["keyword:const", 'string:"a // b"', "comment:// note"]);
  expect(kinds("def f(n): return n + 42  # done", "py")).toEqual(["keyword:def", "keyword:return", "number:42", "comment:# done"]);
  // "#" is no comment in a C-like file, and "def" no keyword there
  expect(kinds("#include <x> def", "c")).toEqual([]);
  expect(kinds("'unterminated \\' string", "js")).toEqual(["string:'unterminated \\' string"]);
});

describe("calendars", () => {
  const ics = [
    "BEGIN:VCALENDAR",
    "BEGIN:VEVENT",
    "SUMMARY:Team\\, lunch",
    "DTSTART;VALUE=DATE:20240310",
    "DTEND;VALUE=DATE:20240311",
    "DESCRIPTION:Line one\\nline two with a long fold",
    " ed tail",
    "ATTENDEE:mailto:a@x.com",
    "ATTENDEE:mailto:b@x.com",
    "BEGIN:VALARM",
    "DESCRIPTION:Reminder",
    "END:VALARM",
    "END:VEVENT",
    "BEGIN:VEVENT",
    "DTSTART:20240312T093000Z",
    "DTEND;TZID=Europe/Paris:20240312T110000",
    "LOCATION:Room 4\\; east",
    "END:VEVENT",
    "BEGIN:VEVENT",
    "DTSTART:20240313T080000",
    "END:VEVENT",
    "END:VCALENDAR",
  ].join("\r\n");

  it("events with dates, times, zones, unescaped values and repeated guests; nested blocks skipped", () => {
    const [first, second, third] = calendarEvents(ics);
    expect(first.summary).toBe("Team, lunch");
    expect(first.rows).toEqual([
      { label: "Starts", values: ["2024-03-10 (all day)"] },
      { label: "Ends (exclusive for all-day events)", values: ["2024-03-11 (all day)"] },
      { label: "Guests", values: ["mailto:a@x.com", "mailto:b@x.com"] },
      { label: "Notes", values: ["Line one\nline two with a long folded tail"] },
    ]);
    expect(second.summary).toBe("Calendar event");
    expect(second.rows.map((r) => r.values[0])).toEqual(["2024-03-12 09:30 UTC", "2024-03-12 11:00 (Europe/Paris)", "Room 4; east"]);
    expect(third.rows[0].values).toEqual(["2024-03-13 08:00 (local time)"]);
    expect(calendarEvents("BEGIN:VCALENDAR\nEND:VCALENDAR")).toEqual([]);
  });
});

it("front matter and the blank lines after it are left out", () => {
  expect(withoutFrontMatter(["---", "from: a", "---", "", "Hello"])).toEqual(["Hello"]);
  expect(withoutFrontMatter(["---", "never closed"])).toEqual(["---", "never closed"]);
  expect(withoutFrontMatter(["Hi", "---"])).toEqual(["Hi", "---"]);
});

it("highlights terms of two characters or more, ignoring case, with pattern characters taken as text", () => {
  const marked = (text: string, terms: string[]) => highlightPieces(text, terms).filter((p) => p.mark).map((p) => p.text);
  expect(marked("Paris in PARIS", ["paris"])).toEqual(["Paris", "PARIS"]);
  expect(marked("a b a", ["a"])).toEqual([]);
  expect(marked("cost (a+b) here", ["(a+b)"])).toEqual(["(a+b)"]);
  expect(highlightPieces("xy", ["x", "xy"]).map((p) => p.text).join("")).toBe("xy");
});

it("of two terms whose matches overlap, marks the longer, whatever their order", () => {
  const marked = (text: string, terms: string[]) => highlightPieces(text, terms).filter((p) => p.mark).map((p) => p.text);
  const cases: [string, string[], string[]][] = [
    ["Taxes due, tax paid", ["tax", "taxes"], ["Taxes", "tax"]],
    ["Taxes due, tax paid", ["taxes", "tax"], ["Taxes", "tax"]],
    ["abcde", ["ab", "bcde"], ["bcde"]],
    ["abcd", ["bcd", "abc"], ["abc"]],
    ["new york city", ["york", "new york", "city"], ["new york", "city"]],
    ["aaaa", ["aa"], ["aa", "aa"]],
  ];
  for (const [text, terms, expected] of cases) expect(marked(text, terms), `${text} ${terms}`).toEqual(expected);
  const pieces = highlightPieces("Taxes due", ["tax", "taxes"]);
  expect(pieces).toEqual([{ text: "Taxes", mark: true }, { text: " due", mark: false }]);
});

// Any text from a drive goes through the readers without a throw, and code pieces give the
// line back.
it("the readers take 10,000 random texts each", () => {
  let seed = 55;
  const random = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed / 2 ** 32;
  };
  const alphabet = ['"', ",", "\n", "\r", "\t", ";", ":", "\\", "#", "/", "[", "]", "'", "`", "1", "T", "Z", "a", " ", "é", "\ufeff"];
  const words = ["BEGIN:VEVENT", "END:VEVENT", "DTSTART:", "20240101", "[Slide 2]", "[Sheet: x]", "---", "BEGIN:VALARM", "TZID="];
  const text = () => {
    let out = "";
    const n = Math.floor(random() * 60);
    for (let i = 0; i < n; ++i) out += random() < 0.2 ? words[Math.floor(random() * words.length)] : alphabet[Math.floor(random() * alphabet.length)];
    return out;
  };
  for (let i = 0; i < 10000; ++i) {
    const t = text();
    parseCsv(t);
    sheetTables(t, "xlsx");
    slides(t);
    calendarEvents(t);
    withoutFrontMatter(t.split("\n"));
    expect(highlightPieces(t, ["a", "1T"]).map((p) => p.text).join("")).toBe(t);
    for (const line of t.split("\n")) expect(codeTokens(line, i % 2 ? "py" : "ts").map((p) => p.text).join("")).toBe(line);
  }
});
