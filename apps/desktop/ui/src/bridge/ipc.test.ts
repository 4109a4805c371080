import { expect, it, vi } from "vitest";
import { deliver, dropEvents, errorText, invoke, listen, onFileDrop, setTransport } from "./ipc";

it("events reach their listeners as parsed JSON until they unsubscribe", async () => {
  const heard = vi.fn();
  const undo = await listen("sync-done", heard);
  deliver("sync-done", JSON.stringify('Gmail: 3 new "mails" \u2028 </script>'));
  deliver("storage-progress", "{}");
  expect(heard).toHaveBeenCalledTimes(1);
  expect(heard).toHaveBeenCalledWith('Gmail: 3 new "mails" \u2028 </script>');
  undo();
  deliver("sync-done", '"again"');
  expect(heard).toHaveBeenCalledTimes(1);
});

it("file drops arrive as four kinds with paths and physical positions", async () => {
  const drops = vi.fn();
  const undo = await onFileDrop(drops);
  deliver(dropEvents.enter, JSON.stringify({ paths: ["/a.pdf"], position: { x: 20, y: 40 } }));
  deliver(dropEvents.over, JSON.stringify({ position: { x: 22, y: 40 } }));
  deliver(dropEvents.drop, JSON.stringify({ paths: ["/a.pdf"], position: { x: 24, y: 42 } }));
  deliver(dropEvents.leave, "{}");
  expect(drops.mock.calls.map(([d]) => d)).toEqual([
    { type: "enter", paths: ["/a.pdf"], position: { x: 20, y: 40 } },
    { type: "over", position: { x: 22, y: 40 } },
    { type: "drop", paths: ["/a.pdf"], position: { x: 24, y: 42 } },
    { type: "leave" },
  ]);
  undo();
});

it("a rejection of the window becomes the sentence itself; other failures show a general line", async () => {
  setTransport(() => Promise.reject(new Error("Command nope not found")));
  await expect(invoke("nope")).rejects.toBe("Command nope not found");
  setTransport((message) => Promise.resolve(JSON.stringify(JSON.parse(message))));
  expect(await invoke("list", { path: "/" })).toEqual({ cmd: "list", args: { path: "/" } });
  expect([errorText("A sentence."), errorText(new Error("A message.")), errorText({ code: 3 }), errorText(undefined)]).toEqual([
    "A sentence.",
    "A message.",
    "Something went wrong.",
    "Something went wrong.",
  ]);
});
