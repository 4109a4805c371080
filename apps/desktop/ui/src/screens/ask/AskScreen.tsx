// Ask: a chat with the drive. The stored chats on the left, the open chat's thread in the
// middle with answers streaming in from the window-wide answer store, the composer below
// with an attached photo, and the vaults to search in the header. The screen keeps only view
// state; chats change only through the chat commands.
import { Image as ImageIcon, Send, Square } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ScreenProps } from "../../shared/frame/context";
import { PreviewPane } from "../../shared/preview/PreviewPane";
import { askDraft, vaultOf } from "../../shared/frame/routes";
import { ai, chats, files, type AiStatus, type ChatSent, type ChatSummary } from "../../bridge/commands";
import { errorText } from "../../bridge/ipc";
import { Button } from "../../ui/Button";
import { Dialog } from "../../ui/Dialog";
import { DialogFooter } from "../../ui/DialogFooter";
import { Spinner } from "../../ui/Spinner";
import type { StoredMessage } from "./answerStore";
import { AnswerEntry, QuestionEntry, splitPhotoMarker, type EntryActions } from "./AnswerView";
import { usePhotoAttach } from "./attachPhoto";
import { ChatList } from "./ChatList";
import { AnswersSection } from "../../shared/answers/AnswersSection";
import { ModelMenu } from "./ModelMenu";
import { ScopePicker } from "./ScopePicker";
import { PhotoPanel } from "./PhotoPanel";
import { nearEnd } from "./pinned";
import { aiReady, choiceFromAnswers, choiceOf, effectiveAi, planLine, sentModel, type ModelChoice } from "./ready";
import { lastAnswerText, messageText, siblingsOf, threadOf, type ChatRecord } from "./thread";
import { quickSearch, type QuickResult } from "./quickSearch";
import { dispatchAnswers, listenForAnswers, useAnswers } from "./useAnswers";

const openKey = "pemrik.ask.open-chat";
const planWelcomedKey = "pemrik.chatgpt-plan-welcomed";
const archiveKey = (replyId: string) => `pemrik.ask.archive.${replyId}`;
const suggestions = ["Who do I email most?", "What did I do last week?", "Find my most recent invoice", "Who do I message most?"];
type Sent = ChatSent;

export function AskScreen({ ctx, title }: ScreenProps) {
  const { status, error, toast, version } = ctx;
  const store = useAnswers();
  const [rows, setRows] = useState<ChatSummary[]>([]);
  const [listError, setListError] = useState<string | null>(null);
  // Arriving with a question about one file starts a new chat rather than the last open one.
  const [openId, setOpenId] = useState<string | null>(() => (askDraft(ctx.route) ? null : localStorage.getItem(openKey)));
  const [chat, setChat] = useState<ChatRecord | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [retries, setRetries] = useState(0);
  const [scope, setScope] = useState<string[]>(() => defaultScope(status.vaults));
  const [archive, setArchive] = useState(false);
  const [text, setText] = useState("");
  const [starting, setStarting] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [switching, setSwitching] = useState(false);
  const [showList, setShowList] = useState(true);
  const [deleting, setDeleting] = useState<ChatSummary | null>(null);
  const [deleteBusy, setDeleteBusy] = useState(false);
  const [details, setDetails] = useState(false);
  // What answers: read with the shell's data; a failed read blocks nothing (the answer then
  // says what is missing).
  const [aiStatus, setAiStatus] = useState<AiStatus | null>(null);
  // The drive file shown beside the thread, from a path clicked in an answer.
  const [preview, setPreview] = useState<string | null>(null);
  // The quick search's terms, highlighted in the preview of a path opened from its matches.
  const [previewTerms, setPreviewTerms] = useState<string[]>([]);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const [planWelcomed, setPlanWelcomed] = useState(() => localStorage.getItem(planWelcomedKey) !== null);
  // Per conversation (the key "new" for one not stored yet): the model choice and the
  // archive switch it remembers while the window is open.
  const choices = useRef<Record<string, ModelChoice>>({});
  const archives = useRef<Record<string, boolean>>({});
  const firstLoads = useRef(new Set<string>());
  const key = openId ?? "new";
  const keyNow = useRef(key);
  keyNow.current = key;
  // Set when the model menu changed the default: the status read next is remembered for the
  // open conversation.
  const rememberNext = useRef(false);
  useEffect(() => {
    let alive = true;
    ai.aiStatus().then(
      (reply) => {
        if (!alive) return;
        if (rememberNext.current) {
          rememberNext.current = false;
          choices.current[keyNow.current] = choiceOf(reply);
        }
        setAiStatus(reply);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [version]);
  const answeringAi = effectiveAi(aiStatus, choices.current[key]);
  const ready = aiReady(answeringAi) !== false;
  const askedModel = answeringAi ? sentModel(answeringAi) || undefined : undefined;
  // The archive switch of a conversation; the switch shown changes when it is the open one.
  const chooseArchiveFor = (id: string, on: boolean) => {
    archives.current[id] = on;
    if (keyNow.current === id) setArchive(on);
  };
  const chooseArchive = (on: boolean) => chooseArchiveFor(keyNow.current, on);
  const lastStarted = useRef<Record<string, string>>({});
  const composerBox = useRef<HTMLDivElement>(null);
  const messageBox = useRef<HTMLTextAreaElement>(null);
  // Where the cursor goes once a question brought by the route is in the composer.
  const draftCursor = useRef<number | null>(null);
  const arrived = useRef<unknown>(null);
  const loads = useRef(0);

  useEffect(() => {
    listenForAnswers();
    ai.listFeatures().then((list) => setDetails(list.some((f) => f.name === "answer_details" && f.value === "on")), () => undefined);
  }, []);

  useEffect(() => {
    chats.list().then(
      (list) => {
        setRows(list);
        setListError(null);
      },
      (reason) => setListError(errorText(reason)),
    );
  }, [store.listVersion, version, retries]);

  const chatVersion = openId ? store.chatVersions[openId] ?? 0 : 0;
  useEffect(() => {
    if (!openId) {
      setChat(null);
      return;
    }
    const mine = ++loads.current;
    chats.load(openId).then(
      (record) => {
        if (mine !== loads.current) return;
        const loaded = record;
        if (!firstLoads.current.has(loaded.id)) {
          // The first time a conversation is loaded it takes the vaults of its last question,
          // the archive switch of its last answer and, unless one is remembered, the model of
          // its last answer.
          firstLoads.current.add(loaded.id);
          const question = [...loaded.messages].reverse().find((m) => m.role === "user");
          const kept = (question?.scope ?? []).filter((id) => status.vaults.some((v) => v.id === id));
          setScope(kept.length ? kept : defaultScope(status.vaults));
          const answer = [...loaded.messages].reverse().find((m) => m.role === "assistant");
          if (answer) chooseArchiveFor(loaded.id, localStorage.getItem(archiveKey(answer.id)) === "true");
          const chosen = choiceFromAnswers(loaded.messages);
          if (chosen && !choices.current[loaded.id]) choices.current[loaded.id] = chosen;
        }
        setChat(loaded);
        setLoadError(null);
      },
      (reason) => {
        if (mine !== loads.current) return;
        setLoadError(errorText(reason));
      },
    );
  }, [openId, chatVersion, version, retries]);

  const replies = useMemo(() => Object.values(store.replies).filter((r) => r.chatId === openId), [store.replies, openId]);
  const answering = (id: string) => Object.values(store.replies).some((r) => r.chatId === id && r.status === "working");
  const working = openId ? answering(openId) : false;
  const busy = starting || switching || working;
  const { photo, attaching, pick: attach, takeFiles, clear: clearPhoto } = usePhotoAttach({ root: status.root, error, composer: composerBox, takesDrops: !working });
  const canRun = scope.length > 0;
  const canSend = canRun && ready;
  const thread = chat && chat.id === openId ? threadOf(chat, replies, lastStarted.current[chat.id]) : [];

  // The thread stays at its end while the reader is there, and a chat opens at its end.
  const threadBox = useRef<HTMLDivElement>(null);
  const pinned = useRef(true);
  useEffect(() => {
    pinned.current = true;
  }, [openId]);
  useLayoutEffect(() => {
    const box = threadBox.current;
    if (box && pinned.current) box.scrollTop = box.scrollHeight;
  });

  const select = (id: string | null) => {
    if (starting || id === openId) return;
    setArchive(archives.current[id ?? "new"] ?? false);
    setPreview(null);
    setText("");
    clearPhoto();
    setLoadError(null);
    if (id) localStorage.setItem(openKey, id);
    else {
      localStorage.removeItem(openKey);
      setScope(defaultScope(status.vaults));
    }
    setChat(null);
    setOpenId(id);
  };

  // A route with a question about one file: a new chat, the question in the composer with
  // the file's path, the scope narrowed to the file's vault, the cursor after the question.
  useEffect(() => {
    const draft = askDraft(ctx.route);
    if (!draft || arrived.current === ctx.route) return;
    arrived.current = ctx.route;
    const vault = vaultOf(ctx.route.name === "ask" ? String(ctx.route.path) : "");
    localStorage.removeItem(openKey);
    setArchive(archives.current.new ?? false);
    setPreview(null);
    clearPhoto();
    setLoadError(null);
    setChat(null);
    setOpenId(null);
    setScope(vault && status.vaults.some((v) => v.id === vault) ? [vault] : defaultScope(status.vaults));
    setText(draft.text);
    draftCursor.current = draft.cursor;
  }, [ctx.route]);
  useLayoutEffect(() => {
    const box = messageBox.current;
    if (draftCursor.current === null || !box || box.disabled) return;
    box.focus();
    box.setSelectionRange(draftCursor.current, draftCursor.current);
    draftCursor.current = null;
  });

  const started = (sent: Sent, questionId?: string) => {
    lastStarted.current[sent.chatId] = sent.replyId;
    dispatchAnswers({ type: "started", chatId: sent.chatId, replyId: sent.replyId, userId: sent.userId ?? questionId });
    localStorage.setItem(archiveKey(sent.replyId), String(archive));
    localStorage.setItem(openKey, sent.chatId);
    setOpenId(sent.chatId);
  };

  // A quick drive search for the question runs at the same time as the start; once the
  // question has its id the search's result is kept for it. A failed search only says why.
  const follow = (search: Promise<QuickResult>, questionId: string) => {
    dispatchAnswers({ type: "quick", questionId, search: { searching: true } });
    search.then(
      (result) => dispatchAnswers({ type: "quick", questionId, search: { searching: false, result } }),
      (reason) => {
        dispatchAnswers({ type: "quick", questionId, search: { searching: false } });
        if (shown.current) error(errorText(reason));
      },
    );
  };

  const start = async (run: () => Promise<Sent>, questionId?: string, quickQuery?: string): Promise<boolean> => {
    if (starting || busy || !canSend || (openId && !chat) || loadError) return false;
    setStarting(true);
    listenForAnswers();
    const search = quickQuery !== undefined ? quickSearch(quickQuery, scope, archive) : null;
    // kept quiet until the start succeeds and the search is followed
    search?.catch(() => undefined);
    try {
      const sent = await run();
      started(sent, questionId);
      const asked = sent.userId ?? questionId;
      if (search && asked) follow(search, asked);
      return true;
    } catch (reason) {
      error(errorText(reason));
      return false;
    } finally {
      setStarting(false);
    }
  };

  const send = async (question = text) => {
    if (!question.trim() && !photo) return;
    const ok = await start(
      () =>
      chats.send({
        chatId: openId ?? undefined,
        parentId: chat?.current ?? undefined,
        text: question.trim(),
        vaults: scope,
        includeArchive: archive,
        model: askedModel,
        photo: photo ? { name: photo.name, image: photo.image } : undefined,
      }),
      undefined,
      // the first question of a new chat, without a photo, also searches the drive at once
      !openId && !photo ? question.trim() : undefined,
    );
    if (ok) {
      setText("");
      clearPhoto();
    }
  };

  const stop = async () => {
    if (!openId) return;
    setStopping(true);
    try {
      await chats.stop(openId);
    } catch (reason) {
      error(errorText(reason));
    } finally {
      setStopping(false);
    }
  };

  const actions: EntryActions = useMemo(
    () => ({
      busy,
      canRun,
      vaults: status.vaults.map((v) => v.id),
      scope,
      details,
      openPath: (path: string, terms: string[] = []) => {
        setPreview(path);
        setPreviewTerms(terms);
      },
      previewPath: preview,
      error,
      edit: (message: StoredMessage, next: string) =>
        start(() => chats.edit(openId!, message.id, next, archive, scope)),
      regenerate: (message: StoredMessage) => {
        if (!message.parent) return;
        void start(() => chats.regenerate(openId!, message.parent!, askedModel, archive, scope), message.parent);
      },
      show: async (id: string) => {
        if (busy || !openId) return;
        setSwitching(true);
        try {
          setChat(await chats.show(openId, id));
          delete lastStarted.current[openId];
        } catch (reason) {
          error(errorText(reason));
        } finally {
          setSwitching(false);
        }
      },
      decide: (replyId: string, requestId: string, allow: boolean) => {
        chats.approve(openId ?? "", requestId, allow).then(
          () => dispatchAnswers({ type: "decided", replyId, requestId, allow }),
          (reason) => error(errorText(reason)),
        );
      },
    }),
    [busy, canRun, details, openId, scope, archive, chat, loadError, status.vaults, askedModel, preview],
  );

  const rename = useCallback(async (id: string, next: string) => {
    try {
      await chats.rename(id, next);
      setRows((list) => list.map((r) => (r.id === id ? { ...r, title: next } : r)));
      setChat((record) => (record && record.id === id ? { ...record, title: next } : record));
      return true;
    } catch (reason) {
      error(errorText(reason));
      return false;
    }
  }, [error]);

  const confirmDelete = async () => {
    if (!deleting || deleteBusy) return;
    setDeleteBusy(true);
    try {
      await chats.delete(deleting.id);
      dispatchAnswers({ type: "forget-chat", chatId: deleting.id });
      delete lastStarted.current[deleting.id];
      delete choices.current[deleting.id];
      if (deleting.id === openId) select(null);
      setDeleting(null);
    } catch (reason) {
      error(errorText(reason));
    } finally {
      setDeleteBusy(false);
    }
  };

  useEffect(() => {
    const keys = (e: KeyboardEvent) => {
      if ((e.metaKey || e.ctrlKey) && !e.shiftKey && e.key.toLowerCase() === "n") {
        e.preventDefault();
        select(null);
      }
      if ((e.metaKey || e.ctrlKey) && e.shiftKey && e.key.toLowerCase() === "c") {
        const answer = lastAnswerText(thread);
        if (answer === null) return;
        e.preventDefault();
        files.copyText(answer).then(() => toast("Answer copied"), (reason) => error(errorText(reason)));
      }
    };
    window.addEventListener("keydown", keys);
    return () => window.removeEventListener("keydown", keys);
  });

  // A person search stored in a chat: that chat opens with the search as its latest answer.
  const openStored = (chatId: string) => {
    localStorage.setItem(openKey, chatId);
    setOpenId(chatId);
    setRetries((r) => r + 1);
  };

  const composer = (
    <div ref={composerBox} className="border-t border-line p-3"
      onPaste={(e) => {
        if (e.clipboardData.files.length === 0) return;
        e.preventDefault();
        void takeFiles(e.clipboardData.files);
      }}
      onDragOver={(e) => e.dataTransfer.types.includes("Files") && e.preventDefault()}
      onDrop={(e) => {
        if (e.dataTransfer.files.length === 0) return;
        e.preventDefault();
        if (!working) void takeFiles(e.dataTransfer.files);
      }}>
      {photo && (
        <PhotoPanel photo={photo} remove={clearPhoto} busy={busy} vaults={status.vaults.map((v) => v.id)} scope={scope} archive={archive}
          chatId={openId} parentId={chat?.current ?? null} opened={openStored} openPath={actions.openPath} error={error} />
      )}
      {attaching && <p role="status" className="mb-2 flex items-center gap-2 text-sm text-ink-3"><Spinner className="size-4" /> Attaching photo…</p>}
      <div className="flex items-end gap-2">
        <button type="button" aria-label="Attach a photo" title="Attach one photo" disabled={busy} onClick={() => void attach()}>
          <ImageIcon className="size-5" />
        </button>
        <textarea ref={messageBox} aria-label="Message" placeholder="Ask anything…" value={text} disabled={!canRun} rows={1}
          className="max-h-[200px] min-h-10 flex-1 resize-none rounded-lg border border-line px-3 py-2"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void send();
            }
          }} />
        {working ? (
          <Button aria-label="Stop answering" onClick={() => void stop()} busy={stopping}>
            <Square className="size-4" />
          </Button>
        ) : (
          <Button aria-label="Send message" variant="primary" disabled={busy || !canSend || (!text.trim() && !photo)} onClick={() => void send()}>
            <Send className="size-4" />
          </Button>
        )}
      </div>
      {!canRun && <p className="mt-1 text-sm text-ink-3">Choose at least one vault in “Search in” to send a message.</p>}
      {stopping && <p className="mt-1 text-sm text-ink-3">Stopping and saving the answer…</p>}
      {aiStatus && !ready && (
        <div className="mt-2">
          <p className="text-sm text-ink-3">Attach a photo to find a person on this computer, or connect an AI for written answers.</p>
          <AnswersSection ctx={{ version, error, toast, refresh: ctx.refresh }} />
        </div>
      )}
      {answeringAi && ready && answeringAi.provider === "chatgpt" && (
        <p className="mt-1 text-sm text-ink-3">
          {planLine(answeringAi)}{" "}
          <button type="button" className="underline" onClick={() => void files.openLink(answeringAi.manage_usage_url).catch((r) => error(errorText(r)))}>
            Manage usage
          </button>
        </p>
      )}
    </div>
  );

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div role="toolbar" aria-label={`${title} options`} className="flex items-center gap-3 border-b border-line px-4 py-2">
        <button type="button" onClick={() => setShowList(!showList)} className="text-sm">{showList ? "Hide chats" : "Show chats"}</button>
        <ScopePicker vaults={status.vaults} scope={scope} setScope={setScope} archive={archive} setArchive={chooseArchive} />
        <div className="ml-auto">
          {answeringAi && (
            <ModelMenu ctx={ctx} status={answeringAi} refresh={() => { rememberNext.current = true; ctx.refresh(); }} />
          )}
        </div>
      </div>
      <div className="flex min-h-0 flex-1">
        {showList && (
          <ChatList rows={rows} openId={openId} busy={answering} select={(id) => select(id)} startNew={() => select(null)}
            rename={rename} remove={setDeleting} />
        )}
        <main className="flex min-w-0 flex-1 flex-col">
          {listError && (
            <p role="alert" className="p-2 text-sm">Chats could not be loaded: {listError} <button type="button" onClick={() => setRetries(retries + 1)}>Try again</button></p>
          )}
          {loadError && (
            <p role="alert" className="p-2 text-sm">{loadError} <button type="button" onClick={() => setRetries(retries + 1)}>Try again</button>{" "}
              <button type="button" onClick={() => select(null)}>New chat</button></p>
          )}
          {!openId ? (
            <div className="flex flex-1 flex-col items-center justify-center gap-4 p-6">
              <p className="text-xl">Ask anything about your digital life.</p>
              <div className="flex flex-wrap justify-center gap-2">
                {suggestions.map((s) => (
                  <Button key={s} size="sm" disabled={busy || !canSend} onClick={() => { setText(s); void send(s); }}>{s}</Button>
                ))}
              </div>
            </div>
          ) : (
            <div ref={threadBox} className="flex-1 overflow-y-auto p-4" aria-label="Thread"
              onScroll={(e) => { pinned.current = nearEnd(e.currentTarget); }}>
              {aiStatus && !ready && (
                <p className="mb-3 text-sm text-ink-3">This chat’s model is not connected. Choose an available model above or connect it in Settings.</p>
              )}
              {chat && <p className="mb-3 text-xs text-ink-3">{chat.title}</p>}
              <div className="flex flex-col gap-4">
                {thread.map((message) =>
                  message.role === "user" ? (
                    <QuestionEntry key={message.id} message={message} siblings={chat ? siblingsOf(chat, message) : []} actions={actions} />
                  ) : (
                    <AnswerEntry key={message.id} message={message} siblings={chat ? siblingsOf(chat, message) : []}
                      pending={store.replies[message.id]} actions={actions}
                      question={questionOf(chat, message)} quick={message.parent ? store.quick[message.parent] : undefined} />
                  ),
                )}
              </div>
              {starting && <p className="mt-2 flex items-center gap-2 text-sm text-ink-3"><Spinner className="size-4" /> Starting answer…</p>}
            </div>
          )}
          {composer}
        </main>
        {preview && (
          <aside aria-label="Preview" className="w-[380px] shrink-0 overflow-auto border-l border-line bg-[#fbfcfd]">
            <PreviewPane path={preview} terms={previewTerms} version={version} close={() => setPreview(null)} open={setPreview} report={error} />
          </aside>
        )}
      </div>
      <Dialog open={!!answeringAi && ready && answeringAi.provider === "chatgpt" && !planWelcomed} title="You're using your ChatGPT plan"
        close={() => { localStorage.setItem(planWelcomedKey, "1"); setPlanWelcomed(true); }}
        footer={<Button variant="primary" onClick={() => { localStorage.setItem(planWelcomedKey, "1"); setPlanWelcomed(true); }}>Got it</Button>}>
        <p>
          Eligible usage in Pemrik uses your ChatGPT plan. Only what the answer reads from your drive is sent, and Pemrik can't see your
          ChatGPT conversations. You can{" "}
          <button type="button" className="underline" onClick={() => void files.openLink(answeringAi?.manage_usage_url ?? "").catch((r) => error(errorText(r)))}>
            manage usage
          </button>{" "}
          in your ChatGPT settings.
        </p>
      </Dialog>
      <Dialog open={deleting !== null} title="Delete chat?" close={() => !deleteBusy && setDeleting(null)}
        footer={<DialogFooter cancel={() => setDeleting(null)} confirm={() => void confirmDelete()} label="Delete" variant="danger"
          busy={deleteBusy} disabled={deleting ? answering(deleting.id) : true} />}>
        <p>“{deleting?.title || "Untitled chat"}” will be deleted, including all its versions. This cannot be undone.</p>
      </Dialog>
    </div>
  );
}

// The vaults that are not kept separate, or the first vault when all are.
export function defaultScope(vaults: { id: string; isolated: boolean }[]): string[] {
  const open = vaults.filter((v) => !v.isolated).map((v) => v.id);
  return open.length ? open : vaults.slice(0, 1).map((v) => v.id);
}

// The text of the question an answer answers, without its attached photo's marker.
function questionOf(chat: ChatRecord | null, answer: StoredMessage): string {
  const parent = chat?.messages.find((m) => m.id === answer.parent);
  return parent ? splitPhotoMarker(messageText(parent)).text : "";
}
