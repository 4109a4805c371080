// The wrappers against the program's command table: every command is reached, under its
// name, with its arguments in declared order and under its keys; the methods that differ
// from the rule send what they say.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import { fakeBridge, type Call } from "../../testing/fakeBridge";
import * as aiArea from "./ai";
import * as connectionsArea from "./connections";
import * as filesArea from "./files";
import { api, chats, faces, models, reading } from ".";
import { replyBytes } from "./bytes";

interface Row {
  name: string;
  answered: "inline" | "task";
  area: "files" | "ai" | "connections";
  args: { key: string; type: string; optional?: boolean }[];
}
// the program's table, beside the desktop's sources (tests run in the ui folder)
const table: Row[] = JSON.parse(readFileSync(join(process.cwd(), "..", "pemrik_desktop", "command_table.json"), "utf8"));
const byName = new Map(table.map((row) => [row.name, row]));


type Method = (...args: unknown[]) => Promise<unknown>;
const groups: Record<string, Record<string, Method>> = {
  api: api as unknown as Record<string, Method>,
  reading: reading as unknown as Record<string, Method>,
  faces: faces as unknown as Record<string, Method>,
  chats: chats as unknown as Record<string, Method>,
  models: models as unknown as Record<string, Method>,
};

// Grouped wrappers and the main wrapper's renamed methods: method → command.
const renamed: Record<string, string> = {
  "reading.createDrive": "create_drive",
  "reading.status": "reading_status",
  "reading.mode": "reading_mode",
  "reading.exclusions": "reading_exclusions",
  "reading.scan": "reading_scan",
  "faces.status": "face_status",
  "faces.setOn": "set_face_search",
  "faces.deleteAll": "delete_face_data",
  "faces.detect": "detect_faces",
  "faces.find": "find_person",
  "faces.findNamed": "find_person_named",
  "faces.name": "name_person",
  "faces.rename": "rename_person",
  "faces.forget": "forget_person",
  "faces.list": "list_people",
  "faces.preview": "photo_preview",
  "faces.download": "prepare_original",
  "models.list": "list_models",
  "models.setKey": "set_endpoint_key",
  "models.setUrl": "set_endpoint_url",
  "models.setDefault": "set_default_model",
  "models.serviceModels": "service_models",
  "models.removeModel": "remove_custom_model",
  "models.removeService": "remove_endpoint",
  "api.search": "search_drive",
  "api.activityFeed": "activity",
  "api.activity": "app_activity",
  "api.apps": "list_apps",
  "api.bucketStorageStatus": "storage_status",
  "api.restoreBucket": "restore_cloud",
  "api.chooseCloud": "move_to_cloud",
  "api.connectGoogleSelection": "connect_google",
  "api.connectSpotifySelection": "connect_spotify",
  "api.connectGithubSelection": "connect_github",
  "api.importDataDetails": "import_data",
};
for (const name of ["list", "load", "regenerate", "edit", "stop", "show", "rename", "delete", "approve"]) {
  renamed[`chats.${name}`] = `chat_${name}`;
}

// Methods whose arguments are not the command's, one by one: what they send is checked below.
const special = new Set([
  "api.testBucket",
  "api.moveToCloud",
  "api.restoreCloud",
  "api.connectGoogle",
  "api.connectSpotify",
  "api.connectGithub",
  "api.updateVault",
  "api.chatFindPerson",
  "api.readPickedImage",
  "chats.send",
  "models.addModel",
  "api.createDrive",
]);

const subscriptions = new Set(["syncProgress", "syncDone", "storageProgress", "originalProgress", "photosDone", "driveKeyNotKept", "albumProgress", "chatEvent", "progress"]);

function methods(): [string, Method][] {
  const out: [string, Method][] = [];
  for (const [group, wrapper] of Object.entries(groups)) {
    for (const [name, method] of Object.entries(wrapper)) if (!subscriptions.has(name)) out.push([`${group}.${name}`, method]);
  }
  return out;
}

function commandOf(method: string): string | undefined {
  if (renamed[method]) return renamed[method];
  const [group, name] = method.split(".");
  if (group !== "api") return undefined;
  const snake = name.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`);
  return byName.has(snake) ? snake : undefined;
}

async function send(method: Method, args: unknown[]): Promise<Call> {
  const calls = fakeBridge(new Proxy({}, { get: () => () => null }) as never);
  await method(...args);
  expect(calls).toHaveLength(1);
  return calls[0];
}

describe("command wrappers", () => {
  it("the table has the 162 commands", () => {
    expect(table).toHaveLength(162);
    expect(table.filter((row) => row.answered === "inline")).toHaveLength(32);
  });

  it("every method names a command of the table and every command has a method", () => {
    const reached = new Set<string>();
    for (const [method] of methods()) {
      const command = commandOf(method) ?? (special.has(method) ? "special" : undefined);
      expect(command, `${method} names no command`).toBeDefined();
      if (command !== "special") reached.add(command!);
    }
    reached.add("chat_send").add("chat_find_person").add("read_picked_image").add("add_custom_model");
    const missing = table.map((row) => row.name).filter((name) => !reached.has(name));
    expect(missing).toEqual([]);
  });

  it("a method sends its positional arguments under the table's keys, in order", async () => {
    for (const [method, fn] of methods()) {
      if (special.has(method)) continue;
      const command = commandOf(method)!;
      const keys = byName.get(command)!.args.map((arg) => arg.key);
      const sentinels = keys.map((_, i) => `value ${i}`);
      const call = await send(fn, sentinels);
      expect(call.cmd, method).toBe(command);
      expect(Object.keys(call.args), method).toEqual(keys);
      expect(Object.values(call.args), method).toEqual(sentinels);
    }
  });

  it("every wrapper sits in the file of its command's area, and api holds each area's methods", async () => {
    const areas = { files: filesArea, ai: aiArea, connections: connectionsArea };
    const misplaced: string[] = [];
    let areaMethods = 0;
    for (const [area, wrappers] of Object.entries(areas)) {
      for (const [group, wrapper] of Object.entries(wrappers as Record<string, Record<string, Method>>)) {
        if (group === area) areaMethods += Object.keys(wrapper).length;
        for (const [name, method] of Object.entries(wrapper)) {
          if (subscriptions.has(name)) continue;
          const { cmd } = await send(method, ["value 0", "value 1", "value 2", "value 3", "value 4"]);
          const actual = byName.get(cmd)?.area;
          if (actual !== area) misplaced.push(`${group}.${name} sends ${cmd} of the ${actual} area from ${area}.ts`);
        }
      }
    }
    expect(misplaced).toEqual([]);
    expect(Object.keys(api)).toHaveLength(areaMethods);
  });

  it("every command call of the area files names the type of its reply", () => {
    const untyped: string[] = [];
    for (const area of ["ai", "connections", "files"]) {
      const file = join(process.cwd(), "src", "bridge", "commands", `${area}.ts`);
      const tree = ts.createSourceFile(file, readFileSync(file, "utf8"), ts.ScriptTarget.Latest, true);
      const visit = (node: ts.Node) => {
        if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === "call" && !node.typeArguments?.length) {
          untyped.push(`${area}.ts:${tree.getLineAndCharacterOfPosition(node.getStart()).line + 1} ${node.getText().slice(0, 60)}`);
        }
        ts.forEachChild(node, visit);
      };
      visit(tree);
    }
    expect(untyped).toEqual([]);
  });

  it("the exceptions send what they add", async () => {
    const choice = { settings: { provider: "s3" } };
    const cases: [Method, unknown[], string, Record<string, unknown>][] = [
      [api.search as Method, ["q", ["work"]], "search_drive", { query: "q", vaults: ["work"], includeArchive: false }],
      [api.storageModes as Method, [], "storage_modes", { scope: "/", totals: false }],
      [api.moveToMac as Method, [], "move_to_mac", { deleteCloud: false }],
      [api.chatgptSignIn as Method, [], "chatgpt_sign_in", { allowPlan: false }],
      [api.testBucket as Method, [choice], "move_to_cloud", { choice: { ...choice, test_only: true } }],
      [api.moveToCloud as Method, [], "move_to_cloud", {}],
      [api.restoreCloud as Method, ["key"], "restore_cloud", { recoveryKey: "key" }],
      [api.connectGoogle as Method, ["work", ["gmail"], "2024-01-01"], "connect_google", { vault: "work", services: ["gmail"], since: "2024-01-01" }],
      [api.connectSpotify as Method, ["work"], "connect_spotify", { vault: "work" }],
      [api.connectGithub as Method, ["work", "tok"], "connect_github", { vault: "work", token: "tok" }],
      [api.updateVault as Method, [{ id: "w", name: "W" }], "update_vault", { id: "w", name: "W", icon: "folder", description: "", isolated: false }],
      [api.unlockDrive as Method, [], "unlock_drive", { recoveryKey: null }],
      [api.createDrive as Method, [], "create_drive", {}],
      [reading.createDrive as Method, [true], "create_drive", { wholeComputer: true, photos: false }],
      [reading.mode as Method, [true], "reading_mode", { enabled: true, photos: false }],
      [chats.regenerate as Method, ["c", "u"], "chat_regenerate", { chatId: "c", userId: "u", includeArchive: false }],
      [chats.edit as Method, ["c", "m", "t"], "chat_edit", { chatId: "c", messageId: "m", text: "t", includeArchive: false }],
      [chats.send as Method, [{ text: "hi", vaults: ["work"], extra: 1 }], "chat_send", { text: "hi", vaults: ["work"], extra: 1 }],
      [api.chatFindPerson as Method, [{ vaults: [], name: "Ann" }], "chat_find_person", { vaults: [], name: "Ann" }],
      [models.addModel as Method, ["svc", { id: "m1" }], "add_custom_model", { endpoint: "svc", model: "m1", name: null, contextWindow: null, tools: null }],
      [models.addModel as Method, ["svc", { id: "m1", name: "M", context_window: 8, tools: true }], "add_custom_model", { endpoint: "svc", model: "m1", name: "M", contextWindow: 8, tools: true }],
    ];
    for (const [fn, args, cmd, sent] of cases) {
      const call = await send(fn, args);
      expect(call.cmd).toBe(cmd);
      expect(call.args).toEqual(sent);
    }
  });

  it("bytes become a JPEG data address, or none without bytes; picked images become base64", async () => {
    fakeBridge({ photo_preview: ({ path }) => (path === "/a.jpg" ? [255, 216, 255] : []) });
    expect(await api.photoPreview("/a.jpg")).toBe("data:image/jpeg;base64,/9j/");
    expect(await api.photoPreview("/none.jpg")).toBeNull();
    // the window's typed array arrives as an object of numbered bytes
    fakeBridge({ photo_preview: () => ({ 0: 255, 1: 216, 2: 255 }) });
    expect(await api.photoPreview("/a.jpg")).toBe("data:image/jpeg;base64,/9j/");
    expect(replyBytes({})).toBeNull();
    expect(replyBytes({ name: "x" })).toBeNull();
    const big = Array.from({ length: 20000 }, (_, i) => i % 256);
    fakeBridge({ read_picked_image: () => ({ bytes: big, mime: "image/png" }) });
    const picked = await api.readPickedImage("/p.png");
    expect(picked.mime).toBe("image/png");
    expect(Buffer.from(picked.image, "base64")).toEqual(Buffer.from(big));
  });

  it("a failed command rejects with its sentence as a string", async () => {
    fakeBridge({});
    await expect(api.driveStatus()).rejects.toBe("Command drive_status not found");
    fakeBridge({
      list: () => {
        throw "That folder isn't there.";
      },
    });
    await expect(api.list("/nope")).rejects.toBe("That folder isn't there.");
  });
});
