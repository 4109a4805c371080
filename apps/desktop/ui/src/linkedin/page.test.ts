// The LinkedIn window's page script (apps/desktop/pemrik_desktop/linkedin/page.js), loaded as the window
// loads it but with a `module` to receive its helpers: the query recorder, the variable
// splitting and encoding, the ways of asking and the messages job over a scripted site.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const text = readFileSync(join(process.cwd(), "..", "pemrik_desktop", "linkedin", "page.js"), "utf8");

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Any = any;

function load(site = "http://127.0.0.1:9/"): Any {
  const module: Any = {};
  new Function("PEMRIK_LINKEDIN_SITE", "module", text)(site, module);
  return module.exports;
}

const page = load();
const LIST = "messengerConversations.aa11";
const THREAD = "messengerMessages.bb22";

class Failure extends Error {
  constructor(
    public kind: string,
    public status?: number,
  ) {
    super(`LinkedIn answered ${status}`);
    this.detail = `LinkedIn answered ${status}`;
  }
  detail: string;
}

// A scripted site: `answer(path)` gives a JSON value or throws a Failure; every path is logged.
function site(answer: (path: string) => unknown) {
  const asked: string[] = [];
  const events: Any[] = [];
  const env = {
    seen: { conversations: [] as Any[], messages: [] as Any[] },
    request: async (path: string) => {
      asked.push(path);
      return answer(path);
    },
    wait: async () => {},
    push: (event: Any) => events.push(event),
  };
  return { env, asked, events };
}

const conversation = (n: number, at?: number) => ({
  entityUrn: `urn:li:msg_conversation:(urn:li:fsd_profile:me,${n})`,
  ...(at === undefined ? {} : { lastActivityAt: at }),
});
const listPage = (...conversations: Any[]) => ({ data: { messengerConversationsBySyncToken: { elements: conversations } } });

describe("page script helpers", () => {
  it("records each messaging query once, with its raw variables", () => {
    const seen = { conversations: [], messages: [] };
    const address = `https://x/voyager/api/voyagerMessagingGraphQL/graphql?queryId=${LIST}&variables=(mailboxUrn:urn%3Ali%3Ax)#f`;
    page.record(seen, address);
    page.record(seen, address);
    page.record(seen, `https://x/graphql?queryId=${THREAD}&variables=(conversationUrn:u)`);
    page.record(seen, "https://x/graphql?queryId=somethingElse.aa&variables=(a:1)");
    page.record(seen, "https://x/graphql?xqueryId=messengerMessages.cc&variables=(a:1)");
    expect(seen).toEqual({
      conversations: [{ id: LIST, variables: "(mailboxUrn:urn%3Ali%3Ax)" }],
      messages: [{ id: THREAD, variables: "(conversationUrn:u)" }],
    });
  });

  it.each([
    ["(a:1,b:(c:2))", [["a", "1"], ["b", "(c:2)"]]],
    ["a:1,:2,novalue,c:x:y", [["a", "1"], ["c", "x:y"]]],
    ["(a:1", [["(a", "1"]]],
    ["", []],
  ])("splits %s into its variables", (given, pairs) => {
    expect(page.splitVariables(given)).toEqual(pairs);
  });

  it("encodes the characters LinkedIn reads as structure", () => {
    expect(page.encodeValue("urn:li:x(1,2)!'*")).toBe("urn%3Ali%3Ax%281%2C2%29%21%27%2A");
  });

  it.each([
    ['JSESSIONID="ajax:123"; li_at=x', "/feed/", "ajax:123", true],
    ["li_at=x", "/feed/", "", false],
    ["JSESSIONID=t", "/login", "t", false],
    ["JSESSIONID=t", "/checkpoint/lg", "t", false],
    ["JSESSIONID=t", "/messaging/", "t", true],
  ])("reads the token of %s on %s", (cookies, path, token, signedIn) => {
    expect(page.csrfToken(cookies)).toBe(token);
    expect(page.signedIn(page.csrfToken(cookies), path)).toBe(signedIn);
  });

  it("finds elements under data, else in the first member of data that has them", () => {
    expect(page.elementsOf({ data: { elements: [1] } })).toEqual([1]);
    expect(page.elementsOf({ data: { a: {}, b: { elements: [2] }, c: { elements: [3] } } })).toEqual([2]);
    expect(page.elementsOf({ included: [] })).toEqual([]);
  });

  it("asks the list by recorded queries that page back first, never by one without a mailbox", () => {
    const seen = {
      conversations: [
        { id: "messengerConversations.01", variables: "(mailboxUrn:old,syncToken:abc)" },
        { id: "messengerConversations.02", variables: "(query:(predicate:x),mailboxUrn:old)" },
        { id: "messengerConversations.03", variables: "(category:INBOX)" },
        { id: "messengerConversations.01", variables: "(mailboxUrn:other)" },
      ],
      messages: [],
    };
    const ways = page.listWays(seen, "urn:li:fsd_profile:A(1)");
    expect(ways.map((w: Any) => w.shape)).toEqual([
      "messengerConversations.02(query,mailboxUrn)",
      "messengerConversations.01(mailboxUrn)",
      `${page.KNOWN.conversations}(mailboxUrn)`,
    ]);
    expect(ways[0].path(1700)).toBe(
      "/voyagerMessagingGraphQL/graphql?queryId=messengerConversations.02" +
        "&variables=(query:(predicate:x),mailboxUrn:urn%3Ali%3Afsd_profile%3AA%281%29,lastUpdatedBefore:1700)",
    );
  });

  it("asks threads only by recorded queries whose one variable is the conversation", () => {
    const seen = {
      conversations: [],
      messages: [
        { id: "messengerMessages.01", variables: "(conversationUrn:x,count:20)" },
        { id: "messengerMessages.02", variables: "(conversationUrn:y)" },
      ],
    };
    expect(page.threadWays(seen).map((w: Any) => w.shape)).toEqual([
      "messengerMessages.02(conversationUrn)",
      `${page.KNOWN.messages}(conversationUrn)`,
    ]);
  });

  it.each([
    [["Request archive"], "", "can_request"],
    [["Cancel", "Download archive "], "", "ready"],
    [["Get the DOWNLOAD ARCHIVE now"], "", "ready"],
    [["Request archive"], "Your archive is being prepared", "preparing"],
    [[], "We’ll email you when it's ready", "preparing"],
    [[], "We will notify you", "preparing"],
    [["Help"], "Nothing here", "unknown"],
  ])("reads the download page %j with text %j as %s", (labels, body, state) => {
    expect(page.archiveState(labels, body).state).toBe(state);
  });
});

describe("the messages job", () => {
  it("with no pages asks nothing", async () => {
    const s = site(() => ({}));
    await page.messagesJob({ mailbox: "m", since: 0, pages: 0 }, s.env);
    expect(s.asked).toEqual([]);
    expect(s.events).toEqual([]);
  });

  it("without recorded queries asks the list once by the fallback and reads only what is newer", async () => {
    const s = site((path) =>
      path.includes("Conversations") ? listPage(conversation(1, 500), conversation(2), conversation(3, 90)) : { data: { m: 1 } },
    );
    await page.messagesJob({ mailbox: "urn:li:fsd_profile:me", since: 100, pages: 10 }, s.env);
    expect(s.asked).toEqual([
      `/voyagerMessagingGraphQL/graphql?queryId=${page.KNOWN.conversations}&variables=(mailboxUrn:urn%3Ali%3Afsd_profile%3Ame)`,
      `/voyagerMessagingGraphQL/graphql?queryId=${page.KNOWN.messages}&variables=(conversationUrn:${page.encodeValue(conversation(1).entityUrn)})`,
    ]);
    expect(s.events.map((e: Any) => e.type)).toEqual(["conversations", "messages"]);
    expect(s.events[1].conversation).toBe(conversation(1).entityUrn);
  });

  it("pages back from the oldest activity of a page until it reaches since", async () => {
    const pages = [listPage(conversation(1, 900), conversation(2, 800)), listPage(conversation(3, 700), conversation(4, 50))];
    const s = site((path) => (path.includes("Conversations") ? pages.shift() : { data: {} }));
    s.env.seen.conversations.push({ id: LIST, variables: "(query:(),mailboxUrn:x)" });
    s.env.seen.messages.push({ id: THREAD, variables: "(conversationUrn:x)" });
    await page.messagesJob({ mailbox: "m", since: 100, pages: 10 }, s.env);
    const lists = s.asked.filter((p) => p.includes(LIST));
    expect(lists).toEqual([
      `/voyagerMessagingGraphQL/graphql?queryId=${LIST}&variables=(query:(),mailboxUrn:m)`,
      `/voyagerMessagingGraphQL/graphql?queryId=${LIST}&variables=(query:(),mailboxUrn:m,lastUpdatedBefore:800)`,
    ]);
    expect(s.events.filter((e: Any) => e.type === "messages")).toHaveLength(3);
  });

  it("stops at a page without elements after queuing it", async () => {
    const s = site(() => listPage());
    await page.messagesJob({ mailbox: "m", since: 0, pages: 3 }, s.env);
    expect(s.events.map((e: Any) => e.type)).toEqual(["conversations"]);
  });

  it("moves on from a 400 and names the shapes tried, never values, when every way refuses", async () => {
    const s = site(() => {
      throw new Failure("failed", 400);
    });
    s.env.seen.conversations.push({ id: LIST, variables: "(mailboxUrn:secret-value)" });
    await expect(page.messagesJob({ mailbox: "m", since: 0, pages: 1 }, s.env)).rejects.toMatchObject({
      kind: "failed",
      detail: `LinkedIn answered 400 to the conversation list, asked as ${LIST}(mailboxUrn) and ${page.KNOWN.conversations}(mailboxUrn)`,
    });
    expect(s.asked).toHaveLength(2);
  });

  it.each([
    ["slow_down", 429],
    ["signed_out", 401],
  ])("ends at once on %s without trying the next way", async (kind, status) => {
    const s = site(() => {
      throw new Failure(kind, status);
    });
    s.env.seen.conversations.push({ id: LIST, variables: "(mailboxUrn:x)" });
    await expect(page.messagesJob({ mailbox: "m", since: 0, pages: 1 }, s.env)).rejects.toMatchObject({ kind });
    expect(s.asked).toHaveLength(1);
  });
});

describe("the job runner", () => {
  it("runs one job at a time and ends every job with done, after its error", async () => {
    const queue: Any[] = [];
    const runner = page.jobs(queue);
    let release: () => void = () => {};
    expect(runner.start(() => new Promise<void>((r) => (release = r)))).toBe(true);
    expect(runner.start(async () => {})).toBe(false);
    expect(runner.running()).toBe(true);
    // The work starts only after start() has returned.
    await new Promise((r) => setTimeout(r, 0));
    expect(queue).toEqual([]);
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(queue).toEqual([{ type: "done" }]);
    expect(runner.running()).toBe(false);
    runner.start(async () => {
      throw new Failure("slow_down", 429);
    });
    await new Promise((r) => setTimeout(r, 0));
    expect(queue.slice(1)).toEqual([{ type: "error", kind: "slow_down", detail: "LinkedIn answered 429" }, { type: "done" }]);
  });

  it("requests with the token and the API's headers, and maps statuses to kinds", async () => {
    const calls: Any[] = [];
    const statuses = [200, 429, 403, 500];
    const request = page.requester(
      async (url: string, init: Any) => {
        calls.push([url, init]);
        const status = statuses.shift();
        return { status, text: async () => '{"ok":1}' };
      },
      () => "ajax:1",
      "http://127.0.0.1:9",
    );
    expect(await request("/me", false)).toEqual({ ok: 1 });
    expect(calls[0][0]).toBe("http://127.0.0.1:9/voyager/api/me");
    expect(calls[0][1]).toMatchObject({
      credentials: "include",
      headers: { "csrf-token": "ajax:1", "x-restli-protocol-version": "2.0.0", accept: "application/vnd.linkedin.normalized+json+2.1" },
    });
    await expect(request("/x", true)).rejects.toMatchObject({ kind: "slow_down" });
    expect(calls[1][1].headers.accept).toBe("application/graphql");
    await expect(request("/x", true)).rejects.toMatchObject({ kind: "signed_out" });
    await expect(request("/x", true)).rejects.toMatchObject({ kind: "failed", status: 500, detail: "LinkedIn answered 500" });
  });

  it("takes the site without its trailing slash", () => {
    expect(load("https://www.linkedin.com/").SITE).toBe("https://www.linkedin.com");
  });
});
