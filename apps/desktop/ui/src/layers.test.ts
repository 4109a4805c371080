// Where a front-end file sits says what it may import, and this test holds it over the whole
// tree. The places, from the top:
// - main.tsx starts the page with the frame;
// - app/: the frame (App, Layout, Sidebar, the route's screen, the notice line), imported by
//   main.tsx alone; its tests draw the whole window with the screens in it;
// - gates/: the full-window screens before the application (account, first run, locked drive);
// - screens/<name>/: one folder per screen, listed once in screens/index.ts;
// - shared/: what two or more places use: what the frame hands screens (frame/: the context,
//   routes, view state, header controls), vault dialogs and looks, the reading status and its
//   card, answers, cloud set-up, albums, faces and the file preview;
// - ui/: widgets alone; glyphs/: the drawn marks; intro/: the intro scene;
// - bridge/: the command wrappers, the one place that calls `invoke` and that types the
//   replies and the events' payloads (nothing else casts one); testing/: for tests.
// A rule is a function from one file's facts (its path under src/ and what it imports) to
// one sentence per refused import; `rules` lists them all.
import { readdirSync, readFileSync } from "node:fs";
import { join, posix, relative, sep } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

interface Use {
  specifier: string;
  // the place under src/ it names, as "shared/vaults/VaultDialog"; none for a package
  target: string | null;
  // the names it brings in, "*" for a whole module
  names: string[];
}

interface Source {
  // its path under src/, as "screens/drive/DriveScreen.tsx"
  file: string;
  uses: Use[];
  callsInvoke: boolean;
  // each cast of a command wrapper's reply, and of an event's payload, as written
  replyCasts: string[];
  payloadCasts: string[];
}

// The casts of a command wrapper's reply in a file: `as`, `<T>` and `!` on a wrapper's call
// (awaited or not, either branch of a `?:`), on a variable or `.then` parameter that holds
// its reply, and a type argument given to the call; and apart, those casts of the parameter
// of a handler given to a wrapper, an event's payload. A wrapper is a name the file imports
// from bridge/commands.
function wrapperCasts(tree: ts.SourceFile, place: (specifier: string) => string | null): { replies: string[]; payloads: string[] } {
  const wrappers = new Set<string>();
  for (const statement of tree.statements) {
    if (!ts.isImportDeclaration(statement) || !ts.isStringLiteral(statement.moduleSpecifier)) continue;
    const target = place(statement.moduleSpecifier.text);
    const bindings = statement.importClause?.namedBindings;
    if (target === null || !under(target, "bridge/commands") || statement.importClause?.isTypeOnly || !bindings) continue;
    if (ts.isNamespaceImport(bindings)) wrappers.add(bindings.name.text);
    else for (const element of bindings.elements) if (!element.isTypeOnly) wrappers.add(element.name.text);
  }
  const holders = new Set<string>();
  const wrapperCall = (node: ts.Node): node is ts.CallExpression => {
    if (!ts.isCallExpression(node)) return false;
    let callee = node.expression;
    while (ts.isPropertyAccessExpression(callee)) {
      if (ts.isIdentifier(callee.expression)) return wrappers.has(callee.expression.text);
      callee = callee.expression;
    }
    return false;
  };
  const reply = (node: ts.Expression): boolean => {
    if (ts.isParenthesizedExpression(node) || ts.isAwaitExpression(node)) return reply(node.expression);
    if (ts.isConditionalExpression(node)) return reply(node.whenTrue) || reply(node.whenFalse);
    return wrapperCall(node) || (ts.isIdentifier(node) && holders.has(node.text));
  };
  const payloads = new Set<string>();
  const payload = (node: ts.Expression): boolean =>
    ts.isParenthesizedExpression(node) ? payload(node.expression) : ts.isIdentifier(node) && payloads.has(node.text);
  const found = { replies: [] as string[], payloads: [] as string[] };
  const visit = (node: ts.Node) => {
    if (ts.isVariableDeclaration(node) && node.initializer && ts.isIdentifier(node.name) && reply(node.initializer)) holders.add(node.name.text);
    if (wrapperCall(node)) {
      for (const argument of node.arguments) {
        const [parameter] = ts.isArrowFunction(argument) || ts.isFunctionExpression(argument) ? argument.parameters : [];
        if (parameter && ts.isIdentifier(parameter.name)) payloads.add(parameter.name.text);
      }
    }
    if (ts.isCallExpression(node) && ts.isPropertyAccessExpression(node.expression) && node.expression.name.text === "then" && reply(node.expression.expression)) {
      const [first] = node.arguments;
      const [parameter] = first && (ts.isArrowFunction(first) || ts.isFunctionExpression(first)) ? first.parameters : [];
      if (parameter && ts.isIdentifier(parameter.name)) holders.add(parameter.name.text);
    }
    const casting = (one: ts.Node) => ts.isAsExpression(one) || ts.isTypeAssertionExpression(one) || ts.isNonNullExpression(one);
    const ofReply = (casting(node) && reply((node as ts.AsExpression).expression)) || (wrapperCall(node) && !!node.typeArguments?.length);
    if (ofReply || (casting(node) && payload((node as ts.AsExpression).expression))) {
      // `as unknown as T` is one cast, told whole
      let whole: ts.Node = node;
      while (casting(whole.parent)) whole = whole.parent;
      found[ofReply ? "replies" : "payloads"].push(whole.getText(tree).replace(/\s+/g, " "));
    }
    ts.forEachChild(node, visit);
  };
  visit(tree);
  return found;
}

// Every import, re-export and dynamic import of a file's text, whether it calls `invoke`, and
// its casts of a wrapper's reply.
function read(file: string, text: string): Source {
  const tree = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, /\.tsx$/.test(file) ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const uses: Use[] = [];
  let callsInvoke = false;
  const place = (specifier: string) => (specifier.startsWith(".") ? posix.normalize(posix.join(posix.dirname(file), specifier)) : null);
  const add = (specifier: string, names: string[]) => uses.push({ specifier, target: place(specifier), names });
  const visit = (node: ts.Node) => {
    if (ts.isImportDeclaration(node) && ts.isStringLiteral(node.moduleSpecifier)) {
      const bindings = node.importClause?.namedBindings;
      const names =
        bindings && ts.isNamedImports(bindings) ? bindings.elements.map((e) => (e.propertyName ?? e.name).text) : bindings ? ["*"] : [];
      add(node.moduleSpecifier.text, names);
    } else if (ts.isExportDeclaration(node) && node.moduleSpecifier && ts.isStringLiteral(node.moduleSpecifier)) {
      const clause = node.exportClause;
      add(node.moduleSpecifier.text, clause && ts.isNamedExports(clause) ? clause.elements.map((e) => (e.propertyName ?? e.name).text) : ["*"]);
    } else if (ts.isCallExpression(node)) {
      const [first] = node.arguments;
      if (node.expression.kind === ts.SyntaxKind.ImportKeyword && first && ts.isStringLiteralLike(first)) add(first.text, ["*"]);
      const callee = node.expression;
      if ((ts.isIdentifier(callee) && callee.text === "invoke") || (ts.isPropertyAccessExpression(callee) && callee.name.text === "invoke")) {
        callsInvoke = true;
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(tree);
  const casts = wrapperCasts(tree, place);
  return { file, uses, callsInvoke, replyCasts: casts.replies, payloadCasts: casts.payloads };
}

const under = (target: string, folder: string) => target === folder || target.startsWith(`${folder}/`);

// Where a file sits: its top folder, its screen's folder ("screens/drive") when it is in one,
// and whether it is a test.
function where(file: string) {
  const parts = file.split("/");
  return {
    top: parts.length > 1 ? parts[0] : null,
    screen: parts[0] === "screens" && parts.length > 2 ? `screens/${parts[1]}` : null,
    test: /\.test\.tsx?$/.test(file),
  };
}

type Rule = (source: Source) => string[];

// A rule over each import of ours: the rule's sentence when it refuses the import, else none.
const eachImport =
  (refuses: (file: string, target: string, use: Use) => string | null): Rule =>
  ({ file, uses }) =>
    uses.flatMap((use) => {
      if (use.target === null) return [];
      const rule = refuses(file, use.target, use);
      return rule ? [`${file} imports "${use.specifier}": ${rule}`] : [];
    });

const onlyBridgeInvokes = "only bridge/ calls invoke, everything else calls the command wrappers";
const typedReplies = "each wrapper's reply is typed beside it in bridge/commands, so read it as typed or mend the type there";
const typedPayloads = "each event's payload is typed in bridge/events.ts, so read it as typed or mend the type there";

const rules: Rule[] = [
  // ui/ and shared/ files importing app/ are told by their own rules below
  eachImport((file, target) => {
    const { top } = where(file);
    if (!under(target, "app") || file === "main.tsx" || top === "app" || top === "ui" || top === "shared") return null;
    return "only main.tsx imports the frame in app/; what the rest use of it is in shared/";
  }),
  eachImport((file, target) =>
    where(file).top === "ui" && !under(target, "ui") ? "ui/ holds widgets alone and imports nothing of ours outside ui/" : null,
  ),
  eachImport((file, target) =>
    where(file).top === "shared" && ["screens", "gates", "app"].some((folder) => under(target, folder))
      ? "shared/ imports none of screens/, gates/ or app/, which all use it"
      : null,
  ),
  eachImport((file, target) =>
    where(file).top === "gates" && under(target, "screens") ? "a gate imports no screen; what it shares with one is in shared/" : null,
  ),
  eachImport((file, target) => {
    const { screen } = where(file);
    return screen && under(target, "screens") && !under(target, screen)
      ? "a screen imports no other screen; what two screens use is in shared/"
      : null;
  }),
  // app/, other screens and testing/ are told by their own rules
  eachImport((file, target) => {
    const { screen } = where(file);
    const told = ["app", "screens", "testing"];
    const allowed = [screen ?? "", "shared", "ui", "glyphs", "bridge"];
    return screen && ![...told, ...allowed].some((folder) => under(target, folder))
      ? "a screen imports only its own folder, shared/, ui/, glyphs/ and bridge/"
      : null;
  }),
  eachImport((file, target) => {
    const { top, test } = where(file);
    return under(target, "testing") && !test && top !== "testing" ? "only tests import testing/" : null;
  }),
  eachImport((file, target, { names }) =>
    where(file).top !== "bridge" && under(target, "bridge/ipc") && (names.includes("invoke") || names.includes("*"))
      ? `it takes invoke, but ${onlyBridgeInvokes}`
      : null,
  ),
  ({ file, callsInvoke }) => (where(file).top !== "bridge" && callsInvoke ? [`${file} calls invoke: ${onlyBridgeInvokes}`] : []),
  ({ file, replyCasts }) => (where(file).top === "bridge" ? [] : replyCasts.map((cast) => `${file} casts a command's reply, ${cast}: ${typedReplies}`)),
  ({ file, payloadCasts }) => (where(file).top === "bridge" ? [] : payloadCasts.map((cast) => `${file} casts an event's payload, ${cast}: ${typedPayloads}`)),
];

function refusals(source: Source): string[] {
  return rules.flatMap((rule) => rule(source));
}

const refused = (file: string, text: string) => refusals(read(file, text));

describe("the front end's layers", () => {
  it("hold over every source file", () => {
    const src = join(process.cwd(), "src");
    const sources = (dir: string): string[] =>
      readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) return sources(path);
        return /\.tsx?$/.test(entry.name) ? [path] : [];
      });
    const found = sources(src).flatMap((path) => refused(relative(src, path).split(sep).join("/"), readFileSync(path, "utf8")));
    expect(found).toEqual([]);
  });

  it.each<[string, string, string, string]>([
    [
      "a screen importing the frame",
      "screens/drive/DriveScreen.tsx",
      'import { Sidebar } from "../../app/Sidebar";',
      'screens/drive/DriveScreen.tsx imports "../../app/Sidebar": only main.tsx imports the frame in app/; what the rest use of it is in shared/',
    ],
    [
      "a test outside app/ drawing the whole window",
      "gates/gates.test.tsx",
      'import { App } from "../app/App";',
      'gates/gates.test.tsx imports "../app/App": only main.tsx imports the frame in app/; what the rest use of it is in shared/',
    ],
    [
      "a widget calling the bridge",
      "ui/cloud/CloudSetup.tsx",
      'import { api } from "../../bridge/commands";',
      'ui/cloud/CloudSetup.tsx imports "../../bridge/commands": ui/ holds widgets alone and imports nothing of ours outside ui/',
    ],
    [
      "a widget using something shared",
      "ui/Dialog.tsx",
      'import { formatBytes } from "../shared/sizes";',
      'ui/Dialog.tsx imports "../shared/sizes": ui/ holds widgets alone and imports nothing of ours outside ui/',
    ],
    [
      "a widget reaching the frame",
      "ui/Dialog.tsx",
      'import type { ScreenContext } from "../app/context";',
      'ui/Dialog.tsx imports "../app/context": ui/ holds widgets alone and imports nothing of ours outside ui/',
    ],
    [
      "shared/ importing a screen",
      "shared/vaults/NewVault.tsx",
      'import { VaultDialog } from "../../screens/drive/VaultDialog";',
      'shared/vaults/NewVault.tsx imports "../../screens/drive/VaultDialog": shared/ imports none of screens/, gates/ or app/, which all use it',
    ],
    [
      "shared/ importing a gate",
      "shared/reading/ReadingDialog.tsx",
      'import { FirstRunScreen } from "../../gates/FirstRun";',
      'shared/reading/ReadingDialog.tsx imports "../../gates/FirstRun": shared/ imports none of screens/, gates/ or app/, which all use it',
    ],
    [
      "shared/ importing the frame",
      "shared/reading/readingStatus.ts",
      'import { Sidebar } from "../../app/Sidebar";',
      'shared/reading/readingStatus.ts imports "../../app/Sidebar": shared/ imports none of screens/, gates/ or app/, which all use it',
    ],
    [
      "a gate importing a screen",
      "gates/FirstRun.tsx",
      'import { ReadingChooser } from "../screens/drive/ReadingChooser";',
      'gates/FirstRun.tsx imports "../screens/drive/ReadingChooser": a gate imports no screen; what it shares with one is in shared/',
    ],
    [
      "a screen importing another screen",
      "screens/storage/StorageScreen.tsx",
      'import { DriveScreen } from "../drive/DriveScreen";',
      'screens/storage/StorageScreen.tsx imports "../drive/DriveScreen": a screen imports no other screen; what two screens use is in shared/',
    ],
    [
      "a screen importing the list of screens",
      "screens/ask/AskScreen.tsx",
      'import { screens } from "..";',
      'screens/ask/AskScreen.tsx imports "..": a screen imports no other screen; what two screens use is in shared/',
    ],
    [
      "a screen importing a gate",
      "screens/drive/DriveScreen.tsx",
      'import { FirstRunScreen } from "../../gates/FirstRun";',
      'screens/drive/DriveScreen.tsx imports "../../gates/FirstRun": a screen imports only its own folder, shared/, ui/, glyphs/ and bridge/',
    ],
    [
      "testing/ outside a test",
      "shared/vaults/VaultDialog.tsx",
      'import { fakeBridge } from "../../testing/fakeBridge";',
      'shared/vaults/VaultDialog.tsx imports "../../testing/fakeBridge": only tests import testing/',
    ],
    [
      "invoke taken outside the bridge",
      "shared/answers/answers.ts",
      'import { errorText, invoke } from "../../bridge/ipc";',
      'shared/answers/answers.ts imports "../../bridge/ipc": it takes invoke, but only bridge/ calls invoke, everything else calls the command wrappers',
    ],
    [
      "invoke called outside the bridge",
      "app/App.tsx",
      'declare const bridge: { invoke(cmd: string): void };\nbridge.invoke("drive_status");',
      "app/App.tsx calls invoke: only bridge/ calls invoke, everything else calls the command wrappers",
    ],
    ...(
      [
        ["an awaited reply cast", "screens/drive/DriveScreen.tsx", "(await files.list(path)) as Entry[]"],
        ["a reply's promise cast", "shared/preview/PreviewPane.tsx", "files.details(path) as Promise<Details>"],
        ["a reply cast through unknown", "app/App.tsx", "(await api.driveStatus()) as unknown as Status"],
        ["a reply's type given at the call", "screens/ask/AskScreen.tsx", "chats.load<Chat>(id)"],
        ["a renamed wrapper's reply cast", "shared/answers/AnswersSection.tsx", "(await modelCommands.list()) as ModelList"],
        ["a cast of either branch's reply", "screens/drive/MoveDialog.tsx", "(await (copy ? files.copyItems(items, to) : files.moveItems(items, to))) as Changed"],
        ["a reply asserted in a .ts file", "screens/ask/quickSearch.ts", "<Found>await files.search(query)"],
        ["a reply asserted not null", "screens/connections/ConnectWizard.tsx", "(await files.pickFolder())!"],
      ] as [string, string, string][]
    ).map(([name, file, cast]): [string, string, string, string] => [
      name,
      file,
      `import { api, chats, files, models as modelCommands } from "${posix.relative(posix.dirname(file), "bridge/commands")}";\nasync function f() { return ${cast}; }`,
      `${file} casts a command's reply, ${cast}: ${typedReplies}`,
    ]),
    [
      "a variable holding a reply cast",
      "screens/drive/DriveScreen.tsx",
      'import { files } from "../../bridge/commands";\nasync function f() { const listed = await files.list("/"); return listed as Entry[]; }',
      `screens/drive/DriveScreen.tsx casts a command's reply, listed as Entry[]: ${typedReplies}`,
    ],
    [
      "a reply cast in its .then",
      "screens/ask/AskScreen.tsx",
      'import { chats } from "../../bridge/commands";\nchats.list().then((list) => setRows(list as ChatRow[]));',
      `screens/ask/AskScreen.tsx casts a command's reply, list as ChatRow[]: ${typedReplies}`,
    ],
    [
      "an event's payload cast",
      "screens/settings/DriveLocationSection.tsx",
      'import { files } from "../../bridge/commands";\nfiles.storageProgress((payload) => setProgress(payload as Progress));',
      `screens/settings/DriveLocationSection.tsx casts an event's payload, payload as Progress: ${typedPayloads}`,
    ],
    [
      "a payload cast through unknown in a grouped wrapper's handler",
      "screens/settings/PeopleSection.tsx",
      'import { faces } from "../../bridge/commands";\nfaces.progress(function (next) { show(next as unknown as Shown); });',
      `screens/settings/PeopleSection.tsx casts an event's payload, next as unknown as Shown: ${typedPayloads}`,
    ],
  ])("refuses %s", (_, file, text, sentence) => {
    expect(refused(file, text)).toEqual([sentence]);
  });

  it.each<[string, string, string]>([
    ["main.tsx starting the frame", "main.tsx", 'import { App } from "./app/App";'],
    ["the frame drawing the screens and the gates", "app/RouteScreen.tsx", 'import { screens } from "../screens";\nimport { FirstRunScreen } from "../gates/FirstRun";'],
    ["a test in app/ drawing the whole window with a screen's part", "app/App.account.test.tsx", 'import { App } from "./App";\nimport { signedInAs } from "../screens/settings/AccountSection";\nimport { fakeBridge } from "../testing/fakeBridge";'],
    ["the list of screens", "screens/index.ts", 'import { DriveScreen } from "./drive/DriveScreen";\nimport type { ScreenProps } from "../shared/frame/context";'],
    [
      "a screen using its own folder, shared/, ui/, glyphs/, the wrappers and packages",
      "screens/drive/DriveScreen.tsx",
      'import { Listing } from "./Listing";\nimport { VaultDialog } from "../../shared/vaults/VaultDialog";\nimport { Button } from "../../ui/Button";\nimport { Glyph } from "../../glyphs/Glyph";\nimport { api } from "../../bridge/commands";\nimport { errorText } from "../../bridge/ipc";\nimport { useState } from "react";',
    ],
    ["a screen's test using testing/", "screens/drive/DriveScreen.test.tsx", 'import { renderWithContext } from "../../testing/screenContext";'],
    ["a gate using shared/", "gates/FirstRun.tsx", 'import { ReadingChooser } from "../shared/reading/ReadingChooser";\nimport { BareStrip } from "../shared/frame/BareStrip";'],
    ["shared/ using shared/, ui/, glyphs/ and the wrappers", "shared/answers/AnswersSection.tsx", 'import { api } from "../../bridge/commands";\nimport { Glyph } from "../../glyphs/Glyph";\nimport { Button } from "../../ui/Button";\nimport { grouped } from "../sizes";'],
    ["a widget using widgets and packages", "ui/DialogFooter.tsx", 'import { Button } from "./Button";\nimport { clsx } from "clsx";'],
    ["the bridge calling invoke", "bridge/commands/files.ts", 'import { invoke } from "../ipc";\nexport const list = () => invoke("list_dir");'],
    [
      "typed replies and payloads read as they are, and casts of what is neither",
      "screens/drive/DriveScreen.tsx",
      'import { files, type Entry } from "../../bridge/commands";\nasync function f(payload: unknown) { const listed: Entry[] = await files.list("/"); files.albumProgress((p) => show(p.progress)); return [listed, payload as Progress, document.activeElement as HTMLElement]; }',
    ],
    ["the bridge typing a reply", "bridge/commands/ai.ts", 'import { invoke } from "../ipc";\nimport { files } from "./files";\nexport const read = async () => (await files.list("/")) as unknown;'],
  ])("allows %s", (_, file, text) => {
    expect(refused(file, text)).toEqual([]);
  });
});
