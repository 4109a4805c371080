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
// - bridge/: the command wrappers, the one place that calls `invoke`; testing/: for tests.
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
}

// Every import, re-export and dynamic import of a file's text, and whether it calls `invoke`.
function read(file: string, text: string): Source {
  const tree = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true);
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
  return { file, uses, callsInvoke };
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
  ])("allows %s", (_, file, text) => {
    expect(refused(file, text)).toEqual([]);
  });
});
