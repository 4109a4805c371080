// One method per command of the program. Screens call these, never `invoke` with a name:
// a method's name is its command's in lower camel case, it takes the command's arguments
// in their declared order and sends them under their camelCase keys. The grouped wrappers
// (reading, faces, chats, models) drop the group word; the few methods that differ from
// the rule say how. Each area of the command table has its file here; `api` holds the
// three areas' methods in one object.
import { ai } from "./ai";
import { connections } from "./connections";
import { files } from "./files";

export { ai, chats, models } from "./ai";
export type { AccountStatus, AccountUser, ActivityEvent, ActivityFilter, ActivityPage, AiApp, DesktopLink, FeatureSetting, WebStatus, AttachedPhoto, ChatMessage, CustomModel, Exchange, VaultDetail, VaultEdit } from "./ai";
// Ask and chat replies
export type { AskAnswer, ChatPart, ChatRecord, ChatSent, ChatSummary, StoredMessage, StoredPersonSearch } from "./ai";
// AI settings replies
export type { AiStatus, AvailableModel, ChatGptStatus, ClaudeCodeStatus, EndpointStatus, ModelList, Readiness, ServiceModel, SpeechStatus } from "./ai";
export { bytesToBase64 } from "./bytes";
export { connections } from "./connections";
export type { Connection, ConnectionDetails, Connector, GoogleStatus, ImportOutcome, ImportReport, LinkedinMember, LinkInfo, TelegramSignInStep, WhatsappStatus } from "./connections";
export { faces, files, reading } from "./files";
export type { CloudChoice, DriveStatus, FolderLink, Json, Mode, ReadingProgress, ReadingStatus, ServiceUsage, Vault } from "./files";
export type { AccessRow, Changed, Details, DriveSearch, Encrypted, EncryptionStatus, Entry, Invitation, OriginalsStatus, PhotoInfo, SearchHit, SearchLine, StorageModes, StorageSettings, StorageStatus, TextSource, TextWindow, WindowBytes } from "./files";

export const api = { ...files, ...ai, ...connections };
// face search replies
export type { DetectedFace, FaceSearch, FaceStatus, Person, PersonMatch } from "./files";
// the events' payloads
export type { ChangeRequest, ChatEvent, ChatStep, FacesProgress, PathProgress, PhotosDone, SyncProgress, TransferProgress } from "../events";
