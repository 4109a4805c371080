// The Activity screen against a stand-in bridge: what a page shows, paging and filtering
// with answers that arrive late, revoking from an entry, and failures.
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { RotateCcwClock } from "lucide-react";
import { describe, expect, it } from "vitest";
import type { ActivityEvent, ActivityPage } from "../../bridge/commands";
import { deferred, fakeBridge, type Call, type Handler } from "../../testing/fakeBridge";
import { renderWithContext } from "../../testing/screenContext";
import { ActivityScreen } from "./ActivityScreen";

const entry = (at: string, extra: Partial<ActivityEvent> = {}): ActivityEvent => ({
  at,
  actor: "ai",
  client: "claude",
  tool: "cat",
  detail: "cat /work/plan.md",
  paths: ["/work/plan.md"],
  ...extra,
});
const apps = (connected = true) => [
  { id: "claude", name: "Claude", connected },
  { id: "cursor", name: "Cursor", connected: false },
];
const page = (events: ActivityEvent[], before: string | null = null, extra: Partial<ActivityPage> = {}): ActivityPage => ({
  events,
  before,
  summary: [],
  apps: apps(),
  ...extra,
});

function open(activity: Handler, handlers: Record<string, Handler> = {}) {
  const calls = fakeBridge({ activity, ...handlers });
  const context = renderWithContext((ctx) => <ActivityScreen ctx={ctx} title="Activity" icon={RotateCcwClock} />);
  return { calls, ...context };
}

const pages = (calls: Call[]) => calls.filter((call) => call.cmd === "activity").map((call) => call.args);
// The row of the entry whose description is `text`.
const row = (text: string) => screen.getByText(text).closest("li")!;
const rows = () => document.querySelectorAll("li time").length;

describe("Activity screen", () => {
  it("shows the summary and, for each entry, who, what, why it failed and what access is left", async () => {
    open(() =>
      page(
        [
          entry("2026-03-02T10:05:00Z", { tool: "grep", detail: "grep invoices", paths: [] }),
          entry("2026-03-02T10:04:00Z", { client: "cursor", error: "not found: /work/x.md" }),
          entry("2026-03-02T10:03:00Z", { client: "gone", tool: "ls", detail: "ls /work" }),
          entry("2026-03-02T10:02:00Z", { client: "pemrik-ask", tool: "find", detail: "find *.pdf", paths: [] }),
          entry("2026-03-02T10:01:00Z", { actor: "you", client: "", tool: "rename", detail: "rename a to b" }),
        ],
        null,
        { summary: [{ client: "claude", requests: 12, files_shared: 3 }] },
      ),
    );
    await screen.findByText("Searched for invoices");
    expect(screen.getByText("12 requests · 3 files shared")).toBeTruthy();

    const searched = row("Searched for invoices");
    expect(within(searched).getByText("Claude")).toBeTruthy();
    expect(within(searched).getByRole("button", { name: "Revoke access for Claude" })).toBeTruthy();

    const failed = row("Read /work/plan.md");
    expect(within(failed).getByText("Cursor")).toBeTruthy();
    expect(within(failed).getByText("Unavailable: missing or outside its permissions")).toBeTruthy();
    expect(within(failed).getByText("No access")).toBeTruthy();
    expect(within(failed).getByRole("list", { name: "Files and folders touched" }).textContent).toBe("/work/plan.md");

    expect(within(row("Opened folder /work")).getByText("App removed")).toBeTruthy();
    const asked = row("Looked for files *.pdf");
    expect(within(asked).getByText("Ask")).toBeTruthy();
    expect(within(asked).queryByRole("button")).toBeNull();
    const mine = row("rename a to b");
    expect(within(mine).getByText("You")).toBeTruthy();
    expect(within(mine).queryByText(/access|App removed/)).toBeNull();
  });

  it("Show more asks once while it loads, appends under the same day, and a filter change drops its late answer", async () => {
    const second = deferred<ActivityPage>();
    const third = deferred<ActivityPage>();
    const { calls } = open(({ filter, before }) => {
      if (filter === "ai") return page([entry("2026-03-02T11:00:00Z", { detail: "cat /only/ai.md", paths: [] })]);
      if (before === "2026-03-02T09:00:00Z") return second.promise;
      if (before === "2026-03-01T12:00:00Z") return third.promise;
      return page([entry("2026-03-02T10:00:00Z"), entry("2026-03-02T09:00:00Z")], "2026-03-02T09:00:00Z");
    });
    const more = await screen.findByRole("button", { name: "Show more" });
    fireEvent.click(more);
    fireEvent.click(more);
    expect(pages(calls)).toEqual([
      { filter: "all", before: null, limit: 30 },
      { filter: "all", before: "2026-03-02T09:00:00Z", limit: 30 },
    ]);
    second.resolve(page([entry("2026-03-02T08:00:00Z"), entry("2026-03-01T12:00:00Z")], "2026-03-01T12:00:00Z"));
    await waitFor(() => expect(rows()).toBe(4));
    // March 2 continues from the first page under its heading; March 1 starts its own.
    expect(screen.getAllByRole("heading", { level: 3 })).toHaveLength(2);

    fireEvent.click(screen.getByRole("button", { name: "Show more" }));
    fireEvent.click(screen.getByRole("radio", { name: "AI apps" }));
    await screen.findByText("Read /only/ai.md");
    third.resolve(page([entry("2026-02-01T12:00:00Z", { detail: "cat /late.md" })]));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(rows()).toBe(1);
    expect(screen.queryByText("Read /late.md")).toBeNull();
  });

  it("revoking from an entry asks first; a failure keeps the dialog, a revoke tells and reloads", async () => {
    let connected = true;
    let refuse = true;
    const { calls, toast, error } = open(() => page([entry("2026-03-02T10:00:00Z")], null, { apps: apps(connected) }), {
      revoke_app: () => {
        if (refuse) {
          refuse = false;
          throw "couldn't save the settings: the disk is full";
        }
        connected = false;
        return null;
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Revoke access for Claude" }));
    const dialog = await screen.findByRole("dialog", { name: "Revoke Claude's access?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Revoke access" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("couldn't save the settings: the disk is full"));
    expect(screen.getByRole("dialog")).toBeTruthy();

    fireEvent.click(within(dialog).getByRole("button", { name: "Revoke access" }));
    await screen.findByText("No access");
    expect(toast).toHaveBeenCalledWith("Access revoked for Claude.");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(calls.filter((call) => call.cmd === "revoke_app").map((call) => call.args)).toEqual([{ app: "claude" }, { app: "claude" }]);
    expect(pages(calls)).toHaveLength(2);
  });

  it("a first page that fails shows its sentence and Try again; an empty page says so by filter", async () => {
    let fail = true;
    open(() => {
      if (fail) {
        fail = false;
        throw "the activity log is not valid UTF-8";
      }
      return page([]);
    });
    await screen.findByText("the activity log is not valid UTF-8");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await screen.findByText("No activity yet.");
    expect(screen.getByText("No AI requests in the last 7 days.")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "You" }));
    await screen.findByText("You haven't changed anything yet.");
  });

  it("a path opens by its kind: a folder at itself, a mail message with its message shown, a file in its folder", async () => {
    const mail = "/personal/gmail/ann@x.com/2024/05/12 Flight";
    const kinds: Record<string, string> = { "/work/Taxes": "folder", [mail]: "folder", "/work/plan.md": "file", "/top.md": "file" };
    const { navigate, error } = open(() => page([entry("2026-03-02T10:00:00Z", { paths: [...Object.keys(kinds), "/work/gone.md"] })]), {
      details: ({ path }) => {
        if (typeof path !== "string" || !(path in kinds)) throw "That file or folder doesn't exist.";
        return { path, kind: kinds[path] };
      },
    });
    const touched = await screen.findByRole("list", { name: "Files and folders touched" });
    const routes = [
      ["/work/Taxes", { name: "drive", path: "/work/Taxes" }],
      [mail, { name: "drive", path: mail, preview: `${mail}/message.md` }],
      ["/work/plan.md", { name: "drive", path: "/work", preview: "/work/plan.md" }],
      ["/top.md", { name: "drive", path: "/", preview: "/top.md" }],
    ] as const;
    for (const [path, route] of routes) {
      fireEvent.click(within(touched).getByRole("button", { name: path }));
      await waitFor(() => expect(navigate).toHaveBeenLastCalledWith(route));
    }
    fireEvent.click(within(touched).getByRole("button", { name: "/work/gone.md" }));
    await waitFor(() => expect(error).toHaveBeenCalledWith("That file or folder doesn't exist."));
    expect(navigate).toHaveBeenCalledTimes(routes.length);
  });
});
