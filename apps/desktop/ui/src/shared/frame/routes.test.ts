import { expect, it } from "vitest";
import { askAbout, askDraft, type Route } from "./routes";

it("a route to Ask about a file carries its question; a malformed one carries none", () => {
  const route = askAbout("/work/Reports/Q3 \"final\".pdf");
  expect(route).toEqual({ name: "ask", initialQuestion: 'About Q3 "final".pdf: ', path: '/work/Reports/Q3 "final".pdf' });
  expect(askDraft(route)).toEqual({
    text: 'About Q3 "final".pdf: \n\nFile in Pemrik: "/work/Reports/Q3 \\"final\\".pdf"',
    cursor: 'About Q3 "final".pdf: '.length,
  });
  const broken: Route[] = [
    { name: "ask" },
    { name: "ask", initialQuestion: 7, path: "/a" },
    { name: "ask", initialQuestion: "About a: ", path: ["/a"] },
    { name: "ask", initialQuestion: "About a: ", path: "a" },
    { name: "drive", path: "/a" },
  ];
  for (const r of broken) expect(askDraft(r)).toBeNull();
});
