import { expect, it } from "vitest";
import type { ReadingStatus, Vault } from "../../bridge/commands";
import { looseFiles, vaultUsage } from "./vaultUsage";

const vault = (fields: Partial<Vault>): Vault => ({ id: "computer", name: "This computer", isolated: false, files: 0, bytes: 0, services: [], ...fields });
const reading = (folders: { kind: "folder" | "browser"; name: string; vault: string; files: number; bytes: number; browser?: string }[]) =>
  ({
    folders: folders.map(({ files, bytes, ...link }) => ({ link: { path: `/home/ann/${link.name}`, ...link }, files, bytes, last_scan: null })),
  }) as unknown as ReadingStatus;

it("a vault's size is its own files and the folders read in place into it, its sources every place", () => {
  const linked = reading([
    { kind: "folder", name: "Documents", vault: "computer", files: 3, bytes: 7000 },
    { kind: "folder", name: "Desktop", vault: "computer", files: 1, bytes: 500 },
    { kind: "browser", name: "default-release", vault: "computer", browser: "firefox", files: 9, bytes: 9 },
    { kind: "folder", name: "Elsewhere", vault: "work", files: 5, bytes: 5 },
  ]);
  const usage = vaultUsage(vault({}), linked);
  expect([usage.files, usage.bytes, usage.inPlaceFiles, usage.inPlaceBytes, usage.sources]).toEqual([4, 7500, 4, 7500, 2]);
  expect(usage.inPlace.map((f) => f.link.name)).toEqual(["Documents", "Desktop"]);
  const own = vaultUsage(vault({ id: "work", files: 2, bytes: 30, services: [{ service: "gmail", accounts: 1, files: 2, bytes: 30 }] }), null);
  expect([own.files, own.bytes, own.sources]).toEqual([2, 30, 1]);
});

it("the files in no service are the vault's own", () => {
  const services = [{ service: "Taxes", accounts: 0, files: 3, bytes: 18 }];
  expect(looseFiles(vault({ files: 5, bytes: 7500, services }))).toEqual({ files: 2, bytes: 7482 });
  expect(looseFiles(vault({ files: 3, bytes: 18, services }))).toEqual({ files: 0, bytes: 0 });
});
