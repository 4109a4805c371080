// The wrappers of the ai area: Ask and its chats, AI settings and models, AI access, the
// vaults' details, activity and the Pemrik account, with the replies the screens read.
import { invoke, subscription } from "../ipc";
import { bytesToBase64, replyBytes } from "./bytes";
import type { FaceSearch } from "./files";

export type Exchange = { question: string; answer: string };
export type AttachedPhoto = Record<string, unknown>;
export type ActivityFilter = "all" | "ai" | "you";

// One element of what `ai.apps` answers.
export interface AiApp {
  id: string;
  name: string;
  allow: string[];
  deny: string[];
  write: string[];
  notes: string | null;
  last_used: string | null;
}

// What `ai.desktopLink`, `ai.connectDesktop` and `ai.disconnectDesktop` answer.
export interface DesktopLink {
  app_name: string;
  installed: boolean;
  connected: boolean;
  config_path: string;
  download_url: string;
}

// What `ai.webStatus`, `ai.setWebAccess` and `ai.setNgrokToken` answer.
export interface WebStatus {
  mode: "ngrok" | "relay" | "off";
  enabled: boolean;
  online: boolean;
  url: string | null;
  error: string | null;
  has_token: boolean;
}

// One switch of what `ai.listFeatures` and `ai.setFeature` answer.
export interface FeatureSetting {
  name: string;
  default: string;
  choices: string[];
  about: string;
  value: string;
  source: "default" | "settings" | "environment";
}

// One entry of the activity log.
export interface ActivityEvent {
  at: string;
  actor: "ai" | "you";
  client: string;
  tool: string;
  detail: string;
  paths: string[];
  error?: string;
}

// What `ai.activityFeed` answers.
export interface ActivityPage {
  events: ActivityEvent[];
  before: string | null;
  summary: { client: string; requests: number; files_shared: number }[];
  apps: { id: string; name: string; connected: boolean }[];
}

// What `ai.accountSignUp` and `ai.accountSignIn` answer.
export interface AccountUser {
  id: string;
  email: string;
  name: string;
}

// What `ai.accountStatus` answers.
export interface AccountStatus {
  available: boolean;
  // False when this build has no accounts address at all.
  set_up?: boolean;
  user: AccountUser | null;
}

// One vault of what `ai.vaultDetails` answers.
// Each key is there only when set: an icon chosen, a description not empty, an isolated vault.
export interface VaultDetail {
  id: string;
  name: string;
  icon?: string;
  description?: string;
  isolated?: true;
}

export interface VaultEdit {
  id: string;
  name: string;
  icon?: string | null;
  description?: string | null;
  isolated?: boolean | null;
}

export interface CustomModel {
  id: string;
  name?: string | null;
  context_window?: number | null;
  tools?: boolean | null;
}

export interface ChatMessage {
  chatId?: string | null;
  parentId?: string | null;
  text: string;
  vaults: string[];
  model?: string | null;
  includeArchive?: boolean | null;
  photo?: AttachedPhoto | null;
}

// What `ai.askAi` answers.
export interface AskAnswer {
  text: string;
  sources: string[];
  model: string;
  model_name: string;
  provider: string;
  steps: string[];
  note?: string;
}

// One row of what `chats.list` answers.
export interface ChatSummary {
  id: string;
  title: string;
  updated: string;
}

// One part of a stored message: its text, or a step the AI took with its arguments as the
// JSON value they were (null when they didn't parse).
export interface ChatPart {
  type: "text" | "tool";
  text?: string;
  id?: string;
  name?: string;
  args?: unknown;
  output?: string;
  error?: boolean;
  label?: string;
}

// One message of a stored chat.
export interface StoredMessage {
  id: string;
  parent: string | null;
  role: "user" | "assistant";
  parts: ChatPart[];
  at?: string;
  scope?: string[];
  model?: string;
  model_name?: string;
  provider?: string;
  sources?: string[];
  note?: string;
  failed?: boolean;
  took_ms?: number;
  tokens?: { input: number; output: number };
}

// What `chats.load` and `chats.show` answer.
export interface ChatRecord {
  id: string;
  title: string;
  created: string;
  updated: string;
  current: string | null;
  messages: StoredMessage[];
}

// What `chats.send`, `chats.regenerate` and `chats.edit` answer: where the answer will stream.
export interface ChatSent {
  chatId: string;
  userId?: string;
  replyId: string;
}

// What `ai.chatFindPerson` answers: the ids of the stored exchange (null when none was
// stored) and the search's result.
export interface StoredPersonSearch {
  chatId: string | null;
  userId: string | null;
  replyId: string | null;
  result: FaceSearch;
}

const call = invoke;

export const ai = {
  apps: () => call<AiApp[]>("list_apps"),
  addApp: (name: string) => call<string>("add_app", { name }),
  setVaultAccess: (app: string, vault: string, access: string) => call<null>("set_vault_access", { app, vault, access }),
  revokeApp: (app: string) => call<null>("revoke_app", { app }),
  removeApp: (app: string) => call<null>("remove_app", { app }),
  vaultDetails: () => call<VaultDetail[]>("vault_details"),
  updateVault: (vault: VaultEdit) =>
    call<null>("update_vault", {
      id: vault.id,
      name: vault.name,
      icon: vault.icon ?? "folder",
      description: vault.description ?? "",
      isolated: vault.isolated ?? false,
    }),
  createVault: (name: string, icon: string, description: string, isolated: boolean) =>
    call<string>("create_vault", { name, icon, description, isolated }),
  activity: (app: string | null | undefined, limit: number) => call<ActivityEvent[]>("app_activity", { app, limit }),
  appSetup: (app: string) => call<{ json: string }>("app_setup", { app }),
  desktopLink: (app: string) => call<DesktopLink | null>("desktop_link", { app }),
  connectDesktop: (app: string) => call<DesktopLink>("connect_desktop", { app }),
  disconnectDesktop: (app: string) => call<DesktopLink>("disconnect_desktop", { app }),
  listFeatures: () => call<FeatureSetting[]>("list_features"),
  setFeature: (name: string, value: string) => call<FeatureSetting[]>("set_feature", { name, value }),
  speechStatus: () => call<SpeechStatus>("speech_status"),
  askSpeech: () => call<boolean>("ask_speech"),
  openSpeechSettings: () => call<null>("open_speech_settings"),
  webStatus: () => call<WebStatus>("web_status"),
  setWebAccess: (on: boolean) => call<WebStatus>("set_web_access", { on }),
  setNgrokToken: (token: string) => call<WebStatus>("set_ngrok_token", { token }),
  webLink: (app: string) => call<string | null>("web_link", { app }),
  resetWebLink: (app: string) => call<string | null>("reset_web_link", { app }),
  aiStatus: () => call<AiStatus>("ai_status"),
  claudeCodeStatus: () => call<ClaudeCodeStatus>("claude_code_status"),
  claudeCodeSignIn: () => call<null>("claude_code_sign_in"),
  setAiKey: (key: string) => call<null>("set_ai_key", { key }),
  forgetAiKey: () => call<null>("forget_ai_key"),
  setAiModel: (model: string) => call<null>("set_ai_model", { model }),
  chatgptSignIn: (allowPlan = false) => call<ChatGptStatus>("chatgpt_sign_in", { allowPlan }),
  chatgptSignOut: () => call<null>("chatgpt_sign_out"),
  chatgptModels: () => call<[string, string][]>("chatgpt_models"),
  accountStatus: () => call<AccountStatus>("account_status"),
  accountSignUp: (name: string, email: string, password: string) =>
    call<AccountUser>("account_sign_up", { name, email, password }),
  accountSignIn: (email: string, password: string) => call<AccountUser>("account_sign_in", { email, password }),
  accountSignOut: () => call<null>("account_sign_out"),
  setAiProvider: (provider: string) => call<null>("set_ai_provider", { provider }),
  setChatgptModel: (model: string, name: string) => call<null>("set_chatgpt_model", { model, name }),
  askAi: (question: string, vaults: string[], history: Exchange[]) => call<AskAnswer>("ask_ai", { question, vaults, history }),
  chatFindPerson: (record: Record<string, unknown>) => call<StoredPersonSearch>("chat_find_person", record),
  readPickedImage: async (path: string): Promise<{ image: string; mime: string }> => {
    const reply = await call<{ bytes: number[]; mime: string }>("read_picked_image", { path });
    return { image: bytesToBase64(replyBytes(reply) ?? []), mime: reply?.mime ?? "" };
  },
  activityFeed: (filter: ActivityFilter, before: string | null | undefined, limit: number) =>
    call<ActivityPage>("activity", { filter, before, limit }),
  addVault: (name: string) => call<string>("add_vault", { name }),
  deleteVault: (id: string) => call<null>("delete_vault", { id }),

  // events
  chatEvent: subscription("chat-event"),
};

export const chats = {
  list: () => call<ChatSummary[]>("chat_list"),
  load: (id: string) => call<ChatRecord>("chat_load", { id }),
  send: (message: ChatMessage) => call<ChatSent>("chat_send", message as unknown as Record<string, unknown>),
  regenerate: (chatId: string, userId: string, model?: string | null, includeArchive = false, vaults?: string[]) =>
    call<ChatSent>("chat_regenerate", { chatId, userId, model, includeArchive, vaults }),
  edit: (chatId: string, messageId: string, text: string, includeArchive = false, vaults?: string[]) =>
    call<ChatSent>("chat_edit", { chatId, messageId, text, includeArchive, vaults }),
  stop: (chatId: string) => call<null>("chat_stop", { chatId }),
  show: (chatId: string, messageId: string) => call<ChatRecord>("chat_show", { chatId, messageId }),
  rename: (chatId: string, title: string) => call<null>("chat_rename", { chatId, title }),
  delete: (chatId: string) => call<null>("chat_delete", { chatId }),
  approve: (chatId: string, requestId: string, allow: boolean) => call<null>("chat_approve", { chatId, requestId, allow }),
};

export const models = {
  list: () => call<ModelList>("list_models"),
  setKey: (name: string, key: string) => call<null>("set_endpoint_key", { name, key }),
  setUrl: (name: string, url: string) => call<null>("set_endpoint_url", { name, url }),
  setDefault: (id: string) => call<null>("set_default_model", { id }),
  serviceModels: (name: string) => call<ServiceModel[]>("service_models", { name }),
  addModel: (endpoint: string, model: CustomModel) =>
    call<string>("add_custom_model", {
      endpoint,
      model: model.id,
      name: model.name ?? null,
      contextWindow: model.context_window ?? null,
      tools: model.tools ?? null,
    }),
  removeModel: (id: string) => call<null>("remove_custom_model", { id }),
  removeService: (name: string) => call<null>("remove_endpoint", { name }),
};

// AI settings replies
// What `ai.aiStatus` answers.
export interface AiStatus {
  provider: "anthropic" | "chatgpt" | "compatible" | "claudecode";
  claude_code_model: string | null;
  has_key: boolean;
  model: string;
  models: [string, string][];
  chatgpt: { signed_in: boolean; email: string | null; plan: boolean };
  chatgpt_model: string | null;
  chatgpt_model_name: string | null;
  compatible_model: string | null;
  manage_usage_url: string;
}

export type Readiness = "ready" | "needs key" | "needs sign-in" | "not running" | "set up";

// One model of what `models.list` answers.
export interface AvailableModel {
  id: string;
  name: string;
  maker: string;
  family: "open" | "premium" | "custom";
  tier: "included" | "low_cost" | "premium" | "own_key";
  provider: "anthropic" | "chatgpt" | "compatible" | "claudecode";
  provider_model: string;
  endpoint: string | null;
  context_window: number;
  strengths: string;
  tools: boolean;
  readiness: Readiness;
}

export interface EndpointStatus {
  name: string;
  url: string;
  has_key: boolean;
  running: boolean | null;
  builtin: boolean;
  local: boolean;
}

// What `models.list` answers.
export interface ModelList {
  models: AvailableModel[];
  endpoints: EndpointStatus[];
  default_model: string | null;
  has_anthropic_key: boolean;
}

// One model of what `models.serviceModels` answers.
export interface ServiceModel {
  id: string;
  name: string;
  context_window: number | null;
  tools: boolean | null;
}

// What `ai.claudeCodeStatus` answers.
export interface ClaudeCodeStatus {
  installed: boolean;
  version: string | null;
  signed_in: boolean;
  email: string | null;
  plan: string | null;
  method: string | null;
}

// What `ai.chatgptSignIn` answers.
export interface ChatGptStatus {
  signed_in: boolean;
  email: string | null;
  plan: boolean;
}

// What `ai.speechStatus` answers.
export interface SpeechStatus {
  allowed: boolean;
  can_ask: boolean;
  undecided: boolean;
  waiting: boolean;
}
