// A loopback stand-in for LinkedIn's site, for the LinkedIn window's tests: sign-in that sets
// JSESSIONID, the profile, sign-out, a messaging page whose own script asks LinkedIn's
// GraphQL queries (so the page script learns them), those queries (400 for any other shape,
// with slow-down and signed-out modes), and the data download page in each state with an
// export zip made by `zip`. Every request is logged. Two more modes script the messaging page
// itself: "busy" starts a profile job of the page bridge from the page's own script, "reload"
// reloads the page once a profile request is under way; both hold that request for 3 seconds.
// `quick` makes the messaging page's second-long timers 10 ms, for long lists.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const LIST = "messengerConversations.9a8b7c6d5e4f30211234567890abcdef";
export const THREAD = "messengerMessages.0f1e2d3c4b5a69788796a5b4c3d2e1f0";
export const MAILBOX = "urn:li:fsd_profile:ADA1";
const TOKEN = "ajax:5736106104562340843";

const encode = (value) =>
  encodeURIComponent(value).replace(/[!'()*]/g, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase());

// The export as LinkedIn ships it: a zip of CSV files.
function exportZip() {
  const folder = mkdtempSync(join(tmpdir(), "pemrik-linkedin-export-"));
  try {
    writeFileSync(join(folder, "Profile.csv"), "First Name,Last Name,Headline\nAda,Lovelace,Analyst of engines\n");
    writeFileSync(
      join(folder, "Connections.csv"),
      "First Name,Last Name,URL,Email Address,Company,Position,Connected On\nGrace,Hopper,,,,Admiral,09 Dec 2025\n",
    );
    execFileSync("zip", ["-q", "export.zip", "Profile.csv", "Connections.csv"], { cwd: folder });
    return readFileSync(join(folder, "export.zip"));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

function cookies(request) {
  const out = {};
  for (const part of (request.headers.cookie || "").split(";")) {
    const at = part.indexOf("=");
    if (at > 0) out[part.slice(0, at).trim()] = part.slice(at + 1).trim().replace(/^"|"$/g, "");
  }
  return out;
}

const page = (title, body) =>
  `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title></head><body>${body}</body></html>`;

// conversations: [{id, at, name, messages: [{at, text}]}], newest first.
export async function startLinkedIn() {
  const site = {
    log: [],
    autoSignIn: true,
    archive: "can_request",
    mode: null, // "slow" (429) or "expired" (401) for the GraphQL queries; "busy" or "reload"
    quick: false,
    conversations: [],
    zip: exportZip(),
  };
  const urnOf = (c) => `urn:li:msg_conversation:(${MAILBOX},${c.id})`;
  // Answers held back, ended by their timer or by `stop`; the messaging pages waiting to reload.
  const held = new Set();
  const reloads = [];
  const hold = (ms, answer) => {
    const entry = { end: answer };
    entry.timer = setTimeout(() => {
      held.delete(entry);
      answer();
    }, ms);
    held.add(entry);
  };
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://x");
    const jar = cookies(request);
    const signedIn = jar.JSESSIONID === TOKEN;
    site.log.push({ path: request.url, signedIn });
    const send = (status, type, body, headers = {}) => {
      response.writeHead(status, { "content-type": type, ...headers });
      response.end(body);
    };
    const json = (status, value) => send(status, "application/json", JSON.stringify(value));
    const html = (title, body, headers) => send(200, "text/html; charset=utf-8", page(title, body), headers);

    if (url.pathname === "/login") {
      if (signedIn) return send(302, "text/plain", "", { location: "/feed/" });
      if (!site.autoSignIn) return html("Sign in", "<h1>Sign in</h1><form><input name=session_key></form>");
      return send(302, "text/plain", "", {
        location: "/feed/",
        "set-cookie": [`JSESSIONID="${TOKEN}"; Path=/; Max-Age=31536000`, "li_at=AQEDAR; Path=/; HttpOnly; Max-Age=31536000"],
      });
    }
    if (url.pathname === "/feed/") return html("Feed", '<h1>Feed</h1><a href="https://example.com/elsewhere">out</a>');
    if (url.pathname === "/m/logout/")
      return html("Signed out", "<h1>Signed out</h1>", {
        "set-cookie": ["JSESSIONID=; Path=/; Max-Age=0", "li_at=; Path=/; Max-Age=0"],
      });
    if (url.pathname === "/messaging/") {
      const first = site.conversations[0];
      const asks = [
        `/voyager/api/voyagerMessagingGraphQL/graphql?queryId=${LIST}&variables=(query:(predicate:(conversationCategoryPredicate:(category:INBOX))),mailboxUrn:${encode(MAILBOX)})`,
      ];
      if (first) asks.push(`/voyager/api/voyagerMessagingGraphQL/graphql?queryId=${THREAD}&variables=(conversationUrn:${encode(urnOf(first))})`);
      let script = `const token = (document.cookie.match(/JSESSIONID="?([^";]*)/) || [])[1] || "";
        for (const path of ${JSON.stringify(asks)}) fetch(path, {headers: {"csrf-token": token}}).catch(() => {});`;
      if (site.quick)
        script += `{ const later = window.setTimeout;
          window.setTimeout = (run, ms, ...rest) => later(run, ms >= 1000 ? 10 : ms, ...rest); }`;
      if (site.mode === "busy") script += "window.__pemrik && window.__pemrik.me();";
      if (site.mode === "reload" && url.search === "")
        script += 'fetch("/reload-when-asked").then(() => location.replace("/messaging/?again"), () => {});';
      return html("Messaging", `<h1>Messaging</h1><script>${script}</script>`);
    }
    if (url.pathname === "/reload-when-asked") {
      reloads.push(() => send(200, "text/plain", "go"));
      return;
    }
    if (url.pathname === "/voyager/api/me") {
      if (!signedIn || request.headers["csrf-token"] !== TOKEN) return json(401, { status: 401 });
      const me = () =>
        json(200, {
          data: { firstName: "Ada", lastName: "Lovelace", entityUrn: "urn:li:fs_miniProfile:ADA1", publicIdentifier: "ada-l" },
        });
      if (site.mode !== "busy" && site.mode !== "reload") return me();
      if (site.mode === "reload") for (const go of reloads.splice(0)) go();
      return hold(3000, me);
    }
    if (url.pathname === "/voyager/api/voyagerMessagingGraphQL/graphql") {
      if (!signedIn || request.headers["csrf-token"] !== TOKEN || site.mode === "expired") return json(401, {});
      if (site.mode === "slow") return json(429, {});
      const raw = /[?&]variables=([^&#]*)/.exec(request.url)?.[1] ?? "";
      const id = url.searchParams.get("queryId");
      if (id === LIST && raw.includes("mailboxUrn:") && raw.includes("query:")) {
        const before = Number(/lastUpdatedBefore:(\d+)/.exec(raw)?.[1] ?? Infinity);
        const elements = site.conversations
          .filter((c) => c.at < before)
          .slice(0, 2)
          .map((c) => ({
            entityUrn: urnOf(c),
            lastActivityAt: c.at,
            title: c.name,
            conversationParticipants: [{ participantType: { member: { firstName: { text: c.name }, lastName: { text: "" } } } }],
          }));
        return json(200, { data: { messengerConversationsBySyncToken: { elements } } });
      }
      const thread = /^\(conversationUrn:([^,()]*(?:\([^()]*\))?[^,()]*)\)$/.exec(decodeURIComponent(raw));
      if (id === THREAD && thread) {
        const found = site.conversations.find((c) => urnOf(c) === thread[1]);
        const elements = (found?.messages ?? []).map((m) => ({
          deliveredAt: m.at,
          sender: { participantType: { member: { firstName: { text: found.name } } } },
          body: { text: m.text },
        }));
        return json(200, { data: { messengerMessagesBySyncToken: { elements } } });
      }
      return json(400, { status: 400 });
    }
    if (url.pathname === "/mypreferences/d/download-my-data") {
      const body = {
        can_request: "<h1>Download your data</h1><button>Request archive</button>",
        preparing: "<h1>Download your data</h1><p>Your archive is being prepared. We'll email you when it's ready.</p>",
        ready: '<h1>Download your data</h1><a href="/download/export.zip">Download archive</a>',
      }[site.archive];
      return html("Download your data", body);
    }
    if (url.pathname === "/download/export.zip")
      return send(200, "application/zip", site.zip, {
        "content-disposition": 'attachment; filename="Complete_LinkedInDataExport_12-28-2026.zip"',
      });
    return send(404, "text/plain", "not here");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  site.url = `http://127.0.0.1:${server.address().port}`;
  site.stop = () => {
    for (const entry of held) {
      clearTimeout(entry.timer);
      entry.end();
    }
    held.clear();
    for (const go of reloads.splice(0)) go();
    return new Promise((resolve) => server.close(resolve));
  };
  site.asked = (prefix) => site.log.filter((entry) => entry.path.startsWith(prefix));
  return site;
}
