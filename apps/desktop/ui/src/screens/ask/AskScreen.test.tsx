// The Ask screen drawn alone, arriving from the Drive screen with a question about a file.
import { render, screen } from "@testing-library/react";
import { MessageSquare } from "lucide-react";
import { beforeEach, describe, expect, it } from "vitest";
import type { ScreenContext } from "../../shared/frame/context";
import { askAbout } from "../../shared/frame/routes";
import { aiStatusReply, answersReplies, driveStatus, fakeBridge } from "../../testing/fakeBridge";
import { AskScreen } from "./AskScreen";
import { resetAnswers } from "./useAnswers";

describe("arriving with a question about a file", () => {
  beforeEach(() => {
    localStorage.clear();
    resetAnswers();
  });

  it.each<[string, string]>([
    ["/work-2/local/lease.pdf", "Search in Work"],
    ["/gone/local/lease.pdf", "Search in Personal"],
  ])("%s starts a new chat searching %s, the cursor after the question", async (path, scope) => {
    localStorage.setItem("pemrik.ask.open-chat", "c9");
    const calls = fakeBridge({ list_features: () => [], chat_list: () => [], ai_status: () => aiStatusReply({ has_key: true }), ...answersReplies });
    const route = askAbout(path);
    const ctx = {
      route, status: driveStatus(), sidebarCollapsed: false, toggleSidebar: () => undefined, navigate: () => undefined,
      toast: () => undefined, error: () => undefined, refresh: () => undefined, version: 0,
    } as unknown as ScreenContext;
    render(<AskScreen ctx={ctx} title="Ask" icon={MessageSquare} />);
    const box = (await screen.findByRole("textbox", { name: "Message" })) as HTMLTextAreaElement;
    expect(box.value).toBe(`About lease.pdf: \n\nFile in Pemrik: "${path}"`);
    expect([box.selectionStart, box.selectionEnd]).toEqual(["About lease.pdf: ".length, "About lease.pdf: ".length]);
    expect(document.activeElement).toBe(box);
    expect(screen.getByRole("button", { name: scope })).toBeTruthy();
    expect(localStorage.getItem("pemrik.ask.open-chat")).toBeNull();
    expect(calls.some((c) => c.cmd === "chat_load")).toBe(false);
  });
});
