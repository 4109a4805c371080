// The front end's places keep to their rules, read from the sources' imports: a screen
// uses the frame, the shared widgets, the glyphs and the command wrappers, never another
// screen; the shared widgets know nothing of screens or the frame; only the bridge calls
// `invoke`.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import ts from "typescript";
import { expect, it } from "vitest";

const src = join(process.cwd(), "src");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

interface Use {
  specifier: string;
  // the place under src/ it names, as "screens/drive/VaultDialog"; none for a package
  target: string | null;
  // the names it brings in, "*" for a whole module
  names: string[];
}

// Every import, re-export and dynamic import of a file, and whether it calls `invoke`.
function read(file: string): { uses: Use[]; callsInvoke: boolean } {
  const text = readFileSync(file, "utf8");
  const tree = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true);
  const uses: Use[] = [];
  let callsInvoke = false;
  const place = (specifier: string) => (specifier.startsWith(".") ? relative(src, resolve(dirname(file), specifier)).split(sep).join("/") : null);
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
  return { uses, callsInvoke };
}

const under = (target: string, folder: string) => target === folder || target.startsWith(`${folder}/`);

// What is wrong with the imports of one file (its path under src/), one sentence each.
function refusals(file: string, uses: Use[], callsInvoke: boolean): string[] {
  const out: string[] = [];
  const [top, second] = file.split("/");
  const own = top === "screens" && file.split("/").length > 2 ? `screens/${second}` : null;
  const test = /\.test\.tsx?$/.test(file);
  for (const { specifier, target, names } of uses) {
    if (target === null) continue;
    if (own !== null) {
      const allowed = [own, "app", "ui", "glyphs", "bridge", ...(test ? ["testing"] : [])];
      if (!allowed.some((folder) => under(target, folder))) {
        out.push(`${file} imports "${specifier}": a screen imports only app/, ui/, glyphs/, bridge/ and its own folder`);
      }
    }
    if (top === "ui" && (under(target, "screens") || under(target, "app"))) {
      out.push(`${file} imports "${specifier}": ui/ imports nothing of screens/ or app/`);
    }
    if (top !== "bridge" && under(target, "bridge/ipc") && (names.includes("invoke") || names.includes("*"))) {
      out.push(`${file} imports "${specifier}" for invoke: only bridge/ calls invoke, everything else calls the command wrappers`);
    }
  }
  if (top !== "bridge" && callsInvoke) out.push(`${file} calls invoke: only bridge/ calls invoke, everything else calls the command wrappers`);
  return out;
}

it("screens, shared widgets and the bridge keep to their imports", () => {
  const found = sources(src).flatMap((path) => {
    const { uses, callsInvoke } = read(path);
    return refusals(relative(src, path).split(sep).join("/"), uses, callsInvoke);
  });
  expect(found).toEqual([]);
});

it("refuses a screen reaching into another screen or a gate, ui/ reaching up, and invoke outside the bridge", () => {
  const use = (specifier: string, target: string | null, names = ["x"]) => ({ specifier, target, names });
  expect(refusals("screens/ask/AskScreen.tsx", [use("../drive/VaultDialog", "screens/drive/VaultDialog")], false)).toEqual([
    'screens/ask/AskScreen.tsx imports "../drive/VaultDialog": a screen imports only app/, ui/, glyphs/, bridge/ and its own folder',
  ]);
  expect(refusals("screens/drive/DriveScreen.tsx", [use("../../gates/FirstRun", "gates/FirstRun"), use("../../testing/fakeBridge", "testing/fakeBridge")], false)).toHaveLength(2);
  expect(refusals("screens/drive/drive.test.tsx", [use("../../testing/fakeBridge", "testing/fakeBridge"), use("react", null)], false)).toEqual([]);
  expect(refusals("ui/Dialog.tsx", [use("../app/context", "app/context"), use("../screens", "screens")], false)).toHaveLength(2);
  expect(refusals("app/App.tsx", [use("../bridge/ipc", "bridge/ipc", ["errorText", "invoke"])], true)).toEqual([
    'app/App.tsx imports "../bridge/ipc" for invoke: only bridge/ calls invoke, everything else calls the command wrappers',
    "app/App.tsx calls invoke: only bridge/ calls invoke, everything else calls the command wrappers",
  ]);
  expect(refusals("bridge/commands/files.ts", [use("../ipc", "bridge/ipc", ["invoke"])], true)).toEqual([]);
});
