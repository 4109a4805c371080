// The events against the program that sends them: every name the desktop sends has its
// payload type, and every subscription the bridge offers hands its handler that type.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

const ui = process.cwd();
const bridge = join(ui, "src", "bridge");

// The names the desktop's C++ sends, as `emit("name", …)` (the application) and
// `send("name", …)` (the window's file drops), beside the page (tests run in the ui folder).
function sentNames(): string[] {
  const names = new Set<string>();
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (/\.(cpp|hpp)$/.test(entry.name))
        for (const [, name] of readFileSync(path, "utf8").matchAll(/\b(?:emit|send)\("([a-z]+(?:-[a-z]+)*)"/g)) names.add(name);
    }
  };
  for (const sources of ["pemrik_desktop", "window"]) walk(join(ui, "..", sources));
  return [...names].sort();
}

// The program of the bridge, type-checked as the build checks it.
function bridgeProgram(): ts.Program {
  const config = ts.getParsedCommandLineOfConfigFile(join(ui, "tsconfig.json"), {}, { ...ts.sys, onUnRecoverableConfigFileDiagnostic: () => {} });
  return ts.createProgram([join(bridge, "commands", "index.ts"), join(bridge, "ipc.ts")], config!.options);
}

const program = bridgeProgram();
const checker = program.getTypeChecker();
const vague = (type: ts.Type) => (type.flags & (ts.TypeFlags.Unknown | ts.TypeFlags.Any)) !== 0;

function exported(file: string): Map<string, ts.Symbol> {
  const module = checker.getSymbolAtLocation(program.getSourceFile(file)!)!;
  return new Map(checker.getExportsOfModule(module).map((symbol) => [symbol.name, symbol]));
}

// The payload types of the events' map, by event name.
function payloads(): Map<string, ts.Type> {
  const map = exported(join(bridge, "events.ts")).get("EventPayloads")!;
  return new Map(checker.getPropertiesOfType(checker.getDeclaredTypeOfSymbol(map)).map((p) => [p.name, checker.getTypeOfSymbol(p)]));
}

// Each method of the wrappers (and the file drops of ipc.ts) that takes a handler, with the
// type it hands that handler.
function subscriptions(): [string, ts.Type][] {
  const found: [string, ts.Type][] = [];
  const take = (name: string, method: ts.Type) => {
    for (const signature of method.getCallSignatures()) {
      const [handler] = signature.getParameters();
      const [heard] = handler ? checker.getTypeOfSymbol(handler).getCallSignatures() : [];
      if (heard) found.push([name, heard.getParameters().length > 0 ? checker.getTypeOfSymbol(heard.getParameters()[0]) : checker.getVoidType()]);
    }
  };
  for (const [group, symbol] of exported(join(bridge, "commands", "index.ts"))) {
    const wrapper = checker.getTypeOfSymbol(symbol);
    for (const method of checker.getPropertiesOfType(wrapper)) take(`${group}.${method.name}`, checker.getTypeOfSymbol(method));
  }
  take("onFileDrop", checker.getTypeOfSymbol(exported(join(bridge, "ipc.ts")).get("onFileDrop")!));
  return found;
}

describe("the events' payloads", () => {
  it("type every event the desktop sends, and only those", () => {
    const sent = sentNames();
    // a sanity check that the scan found the sources at all
    expect(sent).toContain("chat-event");
    expect([...payloads().keys()].sort()).toEqual(sent);
  });

  it("say what each payload holds: none is unknown or any", () => {
    const vagueOnes = [...payloads()].filter(([, type]) => vague(type)).map(([name]) => name);
    expect(vagueOnes).toEqual([]);
  });

  it("reach the screens typed: no subscription hands its handler unknown or any", () => {
    const found = subscriptions();
    const names = found.map(([name]) => name);
    // every wrapper's subscription is found, the grouped wrappers' too
    expect(names).toEqual(expect.arrayContaining(["api.storageProgress", "api.chatEvent", "api.syncDone", "faces.progress", "onFileDrop"]));
    expect(found.filter(([, type]) => vague(type)).map(([name, type]) => `${name} hands ${checker.typeToString(type)}`)).toEqual([]);
  });
});
