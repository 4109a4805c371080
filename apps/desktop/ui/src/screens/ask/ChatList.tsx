// The Ask screen's list of stored chats: "New chat", a search over the titles, the chats in
// day groups with a spinner on the ones being answered, and rename and delete on each row.
import { Pencil, Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import type { ChatSummary } from "../../bridge/commands";
import { Spinner } from "../../ui/Spinner";

const groupNames = ["Today", "Yesterday", "Previous 7 days", "Older"] as const;

export function dayGroup(updated: string, now: Date): (typeof groupNames)[number] {
  const at = new Date(updated).getTime();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const day = 24 * 60 * 60 * 1000;
  if (at >= midnight) return "Today";
  if (at >= midnight - day) return "Yesterday";
  if (at >= midnight - 7 * day) return "Previous 7 days";
  return "Older";
}

export function ChatList({
  rows,
  openId,
  busy,
  select,
  startNew,
  rename,
  remove,
}: {
  rows: ChatSummary[];
  openId: string | null;
  busy: (id: string) => boolean;
  select: (id: string) => void;
  startNew: () => void;
  rename: (id: string, title: string) => Promise<boolean>;
  remove: (row: ChatSummary) => void;
}) {
  const [query, setQuery] = useState("");
  const [editing, setEditing] = useState<{ id: string; title: string } | null>(null);
  const shown = rows.filter((r) => r.title.toLowerCase().includes(query.toLowerCase()));
  const now = new Date();
  const save = async () => {
    if (!editing || !editing.title.trim()) return;
    if (await rename(editing.id, editing.title.trim())) setEditing(null);
  };
  return (
    <nav aria-label="Chats" className="flex w-[260px] shrink-0 flex-col gap-2 border-r border-line p-3">
      <button type="button" onClick={startNew} className="flex items-center gap-2 rounded-lg px-2 py-1.5 text-left hover:bg-hover">
        <Plus className="size-4" /> New chat <span className="ml-auto text-xs text-ink-3">Ctrl+N</span>
      </button>
      <input aria-label="Search chats" placeholder="Search chats" value={query} onChange={(e) => setQuery(e.target.value)}
        className="rounded-lg border border-line px-2 py-1 text-sm" />
      <div className="flex-1 overflow-y-auto">
        {shown.length === 0 && (
          <p className="p-2 text-sm text-ink-3">{query ? "No matching chats." : "Your conversations will appear here."}</p>
        )}
        {groupNames.map((group) => {
          const inGroup = shown.filter((r) => dayGroup(r.updated, now) === group);
          if (inGroup.length === 0) return null;
          return (
            <section key={group} aria-label={group}>
              <h3 className="px-2 pt-3 pb-1 text-xs font-medium text-ink-3">{group}</h3>
              {inGroup.map((row) => {
                const title = row.title || "Untitled chat";
                if (editing?.id === row.id)
                  return (
                    <div key={row.id} className="flex items-center gap-1 px-1">
                      <input aria-label="Chat title" autoFocus value={editing.title} className="min-w-0 flex-1 rounded border px-1 text-sm"
                        onChange={(e) => setEditing({ id: row.id, title: e.target.value })}
                        onKeyDown={(e) => {
                          if (e.key === "Enter") void save();
                          if (e.key === "Escape") setEditing(null);
                        }} />
                      <button type="button" disabled={!editing.title.trim()} onClick={() => void save()} className="text-xs">Save title</button>
                      <button type="button" onClick={() => setEditing(null)} className="text-xs">Cancel rename</button>
                    </div>
                  );
                return (
                  <div key={row.id} className={`group flex items-center rounded-lg px-2 py-1 text-sm hover:bg-hover ${row.id === openId ? "bg-fill-strong" : ""}`}>
                    <button type="button" className="min-w-0 flex-1 truncate text-left" onClick={() => select(row.id)}>{title}</button>
                    {busy(row.id) && <Spinner className="size-3.5" />}
                    <button type="button" aria-label={`Rename ${title}`} className="opacity-0 group-hover:opacity-100 focus:opacity-100"
                      onClick={() => setEditing({ id: row.id, title: row.title })}>
                      <Pencil className="size-3.5" />
                    </button>
                    <button type="button" aria-label={`Delete ${title}`} disabled={busy(row.id)} className="opacity-0 group-hover:opacity-100 focus:opacity-100"
                      onClick={() => remove(row)}>
                      <Trash2 className="size-3.5" />
                    </button>
                  </div>
                );
              })}
            </section>
          );
        })}
      </div>
    </nav>
  );
}
