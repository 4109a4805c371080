// The wrappers of the ai area: Ask and its chats, AI settings and models, AI access, the
// vaults' details, activity and the Pemrik account, with the replies the screens read.
import { invoke, listen } from "../ipc";
import { bytesToBase64, replyBytes } from "./bytes";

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
  name: string;
  email: string;
}

// What `ai.accountStatus` answers.
export interface AccountStatus {
  available: boolean;
  // False when this build has no accounts address at all.
  set_up?: boolean;
  user: AccountUser | null;
}

// One vault of what `ai.vaultDetails` answers.
export interface VaultDetail {
  id: string;
  name: string;
  icon: string | null;
  description: string | null;
  isolated: boolean;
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

const call = invoke;

export const ai = {
  apps: () => call<AiApp[]>("list_apps"),
  addApp: (name: string) => call<string>("add_app", { name }),
  setVaultAccess: (app: string, vault: string, access: string) => call("set_vault_access", { app, vault, access }),
  revokeApp: (app: string) => call("revoke_app", { app }),
  removeApp: (app: string) => call("remove_app", { app }),
  vaultDetails: () => call<VaultDetail[]>("vault_details"),
  updateVault: (vault: VaultEdit) =>
    call("update_vault", {
      id: vault.id,
      name: vault.name,
      icon: vault.icon ?? "folder",
      description: vault.description ?? "",
      isolated: vault.isolated ?? false,
    }),
  createVault: (name: string, icon: string, description: string, isolated: boolean) =>
    call<string>("create_vault", { name, icon, description, isolated }),
  activity: (app: string | null | undefined, limit: number) => call("app_activity", { app, limit }),
  appSetup: (app: string) => call<{ json: string }>("app_setup", { app }),
  desktopLink: (app: string) => call<DesktopLink | null>("desktop_link", { app }),
  connectDesktop: (app: string) => call<DesktopLink>("connect_desktop", { app }),
  disconnectDesktop: (app: string) => call<DesktopLink>("disconnect_desktop", { app }),
  listFeatures: () => call<FeatureSetting[]>("list_features"),
  setFeature: (name: string, value: string) => call<FeatureSetting[]>("set_feature", { name, value }),
  speechStatus: () => call("speech_status"),
  askSpeech: () => call("ask_speech"),
  openSpeechSettings: () => call("open_speech_settings"),
  webStatus: () => call<WebStatus>("web_status"),
  setWebAccess: (on: boolean) => call<WebStatus>("set_web_access", { on }),
  setNgrokToken: (token: string) => call<WebStatus>("set_ngrok_token", { token }),
  webLink: (app: string) => call<string | null>("web_link", { app }),
  resetWebLink: (app: string) => call<string | null>("reset_web_link", { app }),
  aiStatus: () => call("ai_status"),
  claudeCodeStatus: () => call("claude_code_status"),
  claudeCodeSignIn: () => call("claude_code_sign_in"),
  setAiKey: (key: string) => call("set_ai_key", { key }),
  forgetAiKey: () => call("forget_ai_key"),
  setAiModel: (model: string) => call("set_ai_model", { model }),
  chatgptSignIn: (allowPlan = false) => call("chatgpt_sign_in", { allowPlan }),
  chatgptSignOut: () => call("chatgpt_sign_out"),
  chatgptModels: () => call("chatgpt_models"),
  accountStatus: () => call<AccountStatus>("account_status"),
  accountSignUp: (name: string, email: string, password: string) =>
    call<AccountUser>("account_sign_up", { name, email, password }),
  accountSignIn: (email: string, password: string) => call<AccountUser>("account_sign_in", { email, password }),
  accountSignOut: () => call("account_sign_out"),
  setAiProvider: (provider: string) => call("set_ai_provider", { provider }),
  setChatgptModel: (model: string, name: string) => call("set_chatgpt_model", { model, name }),
  askAi: (question: string, vaults: string[], history: Exchange[]) => call("ask_ai", { question, vaults, history }),
  chatFindPerson: (record: Record<string, unknown>) => call("chat_find_person", record),
  readPickedImage: async (path: string): Promise<{ image: string; mime: string }> => {
    const reply = (await call("read_picked_image", { path })) as { bytes?: number[]; mime?: string } | null;
    return { image: bytesToBase64(replyBytes(reply) ?? []), mime: reply?.mime ?? "" };
  },
  activityFeed: (filter: ActivityFilter, before: string | null | undefined, limit: number) =>
    call<ActivityPage>("activity", { filter, before, limit }),
  addVault: (name: string) => call("add_vault", { name }),
  deleteVault: (id: string) => call("delete_vault", { id }),

  // events
  chatEvent: (handler: (payload: unknown) => void) => listen("chat-event", handler),
};

export const chats = {
  list: () => call("chat_list"),
  load: (id: string) => call("chat_load", { id }),
  send: (message: ChatMessage) => call("chat_send", message as unknown as Record<string, unknown>),
  regenerate: (chatId: string, userId: string, model?: string | null, includeArchive = false, vaults?: string[]) =>
    call("chat_regenerate", { chatId, userId, model, includeArchive, vaults }),
  edit: (chatId: string, messageId: string, text: string, includeArchive = false, vaults?: string[]) =>
    call("chat_edit", { chatId, messageId, text, includeArchive, vaults }),
  stop: (chatId: string) => call("chat_stop", { chatId }),
  show: (chatId: string, messageId: string) => call("chat_show", { chatId, messageId }),
  rename: (chatId: string, title: string) => call("chat_rename", { chatId, title }),
  delete: (chatId: string) => call("chat_delete", { chatId }),
  approve: (chatId: string, requestId: string, allow: boolean) => call("chat_approve", { chatId, requestId, allow }),
};

export const models = {
  list: () => call("list_models"),
  setKey: (name: string, key: string) => call("set_endpoint_key", { name, key }),
  setUrl: (name: string, url: string) => call("set_endpoint_url", { name, url }),
  setDefault: (id: string) => call("set_default_model", { id }),
  serviceModels: (name: string) => call("service_models", { name }),
  addModel: (endpoint: string, model: CustomModel) =>
    call("add_custom_model", {
      endpoint,
      model: model.id,
      name: model.name ?? null,
      contextWindow: model.context_window ?? null,
      tools: model.tools ?? null,
    }),
  removeModel: (id: string) => call("remove_custom_model", { id }),
  removeService: (name: string) => call("remove_endpoint", { name }),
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
