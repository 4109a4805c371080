// A stand-in for TDLib's libtdjson.so with its four td_json functions, loaded by the real
// pemrik-td in the Telegram tests. It plays one scripted account, read from the JSON file
// that PEMRIK_FAKE_TD names: the sign-in's states and errors, the user, users, chats (listed
// in the main list or the archive) and their messages, answered at most 30 to a history
// request, with flood waits and errors in TDLib's words. The session lives in the database
// folder it is given ("fake-td.json": the key and whether it is signed in), so a wrong key is
// refused and a later process finds the account signed in. Every request is appended as one
// line to the file PEMRIK_FAKE_TD_LOG names.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace {

using nlohmann::json;
// TDLib's message ids are the server's ids shifted left by 20 bits. The script holds the small
// ones, so its id 5 goes out as 5242880, and from_message_id is compared in the shifted form.
constexpr std::int64_t kShift = 1 << 20;

// All state of the one account in this process. The exported functions take the mutex and the
// helpers below run with it already held. It isn't recursive, so no helper may lock it again.
struct Fake {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> out;
  // Owns the text that td_receive last handed out, so the returned pointer stays valid until the
  // next td_receive.
  std::string last;
  json script;
  std::string state = "authorizationStateWaitTdlibParameters";
  std::filesystem::path folder;
  std::string key;
  std::map<std::string, int> calls;  // per method, or per "getChatHistory {chat}"
  std::map<std::string, bool> loaded;
  // Each chat's messages, oldest first, and their ids, made once per process.
  std::map<std::int64_t, std::pair<std::vector<std::int64_t>, std::vector<json>>> histories;
  // Points into script, as users does, so script must keep its place and its arrays must not
  // change once either map is filled.
  std::map<std::int64_t, const json*> by_id;
  std::map<std::int64_t, const json*> users;  // the first user of each id, as a search in order finds it

  // Echoes the request's @extra, which is how a TDLib client matches an answer to its request.
  // Updates are queued without one.
  void push(json answer, const json& request) {
    if (request.contains("@extra")) answer["@extra"] = request["@extra"];
    out.push_back(answer.dump());
    ready.notify_all();
  }
  // Queues the current state as an update. The handlers call it before they return, and td_send
  // pushes their answer afterwards, so a client receives the new state ahead of the ok that
  // belongs to it.
  void update_state() {
    json state_object = {{"@type", state}};
    if (state == "authorizationStateWaitPassword") state_object["password_hint"] = script.value("hint", "");
    if (state == "authorizationStateWaitCode") {
      state_object["code_info"] = {{"@type", "authenticationCodeInfo"}, {"phone_number", script.value("phone", "")}};
    }
    out.push_back(json{{"@type", "updateAuthorizationState"}, {"authorization_state", state_object}}.dump());
    ready.notify_all();
  }
  json state_object() const {
    json object = {{"@type", state}};
    if (state == "authorizationStateWaitPassword") object["password_hint"] = script.value("hint", "");
    return object;
  }
  // Rewrites the whole file. The stream is a temporary, so it is flushed and closed at the end of
  // the statement and the next reader finds the complete session.
  void save_session(bool signed_in) {
    std::ofstream(folder / "fake-td.json") << json{{"key", key}, {"signed_in", signed_in}}.dump();
  }
};

Fake& fake() {
  static Fake instance;
  return instance;
}

// The script's array under the key, or an empty one, read in place: `value` would copy it,
// and the lists of users and chats are looked through for every request.
const json& array_at(const json& object, const char* key) {
  static const json empty = json::array();
  const auto found = object.find(key);
  return found != object.end() && found->is_array() ? *found : empty;
}

json error(int code, std::string message) { return {{"@type", "error"}, {"code", code}, {"message", std::move(message)}}; }
json ok() { return {{"@type", "ok"}}; }

json user_object(const json& user) {
  json usernames = json::array();
  if (!user.value("username", "").empty()) usernames.push_back(user["username"]);
  return {{"@type", "user"},
          {"id", user.value("id", 0)},
          {"first_name", user.value("first_name", "")},
          {"last_name", user.value("last_name", "")},
          {"usernames", {{"@type", "usernames"}, {"active_usernames", usernames}}},
          {"phone_number", user.value("phone_number", "")},
          {"type", {{"@type", user.value("bot", false) ? "userTypeBot" : "userTypeRegular"}}}};
}

// The chat's messages as TDLib gives them, oldest first.
std::vector<json> messages_of(const json& chat) {
  std::vector<json> messages;
  const std::int64_t chat_id = chat.value("chat_id", std::int64_t{0});
  // Takes its message by value because it fills it in. A sender_id, content or is_channel_post
  // given by the script is kept; id, chat_id and @type are always set here. Plain text is moved
  // into a messageText content.
  auto shaped = [&](json message) {
    message["@type"] = "message";
    message["id"] = message.value("id", std::int64_t{0}) * kShift;
    message["chat_id"] = chat_id;
    if (!message.contains("sender_id")) {
      message["sender_id"] = {{"@type", "messageSenderUser"}, {"user_id", chat.value("sender", std::int64_t{0})}};
    }
    if (!message.contains("content")) {
      message["content"] = {{"@type", "messageText"},
                            {"text", {{"@type", "formattedText"}, {"text", message.value("text", "")}, {"entities", json::array()}}}};
      message.erase("text");
    }
    if (!message.contains("is_channel_post")) message["is_channel_post"] = false;
    return message;
  };
  const std::int64_t count = chat.value("count", std::int64_t{0});
  const std::int64_t first = chat.value("first", std::int64_t{1});
  const std::int64_t start = chat.value("start", std::int64_t{1'700'000'000});
  const std::int64_t step = chat.value("step", std::int64_t{60});
  for (std::int64_t i = 0; i < count; ++i) {
    messages.push_back(shaped({{"id", first + i}, {"date", start + i * step}, {"text", "message " + std::to_string(first + i)}}));
  }
  for (const auto& message : array_at(chat, "messages")) messages.push_back(shaped(message));
  // The written messages may fall anywhere among the generated ones. history_of's ids are searched
  // by halves and chat_object takes the last element as the newest, so both need ascending ids.
  std::sort(messages.begin(), messages.end(), [](const json& a, const json& b) { return a["id"] < b["id"]; });
  return messages;
}

const json* find_chat(const json& script, std::int64_t chat_id) {
  auto& f = fake();
  // Filled on the first lookup from the script passed in, and later calls use the map alone. If a
  // chat_id occurs twice, the later chat wins, unlike the users, where the first one stays.
  if (f.by_id.empty()) {
    for (const auto& chat : script["chats"]) f.by_id[chat.value("chat_id", std::int64_t{0})] = &chat;
  }
  const auto found = f.by_id.find(chat_id);
  return found == f.by_id.end() ? nullptr : found->second;
}

// Builds a chat's messages on first use. ids[i] is the id of messages[i], so a position found in
// the plain integers serves for both. The reference stays valid as other chats are added, because
// std::map doesn't move its elements.
const std::pair<std::vector<std::int64_t>, std::vector<json>>& history_of(Fake& f, const json& chat) {
  const auto chat_id = chat.value("chat_id", std::int64_t{0});
  auto found = f.histories.find(chat_id);
  if (found != f.histories.end()) return found->second;
  auto messages = messages_of(chat);
  std::vector<std::int64_t> ids;
  for (const auto& message : messages) ids.push_back(message["id"].get<std::int64_t>());
  return f.histories.emplace(chat_id, std::pair{std::move(ids), std::move(messages)}).first->second;
}

json history(Fake& f, const json& request) {
  const auto chat_id = request.value("chat_id", std::int64_t{0});
  const json* chat = find_chat(f.script, chat_id);
  if (!chat) return error(400, "Chat not found");
  if (chat->value("forbidden", false)) return error(400, "CHANNEL_PRIVATE");
  // Counted per chat and before the parameters are checked, so a request refused below for its
  // limit also counts. Requests for a forbidden chat don't.
  const int n = ++f.calls["getChatHistory " + std::to_string(chat_id)];
  // Only the request with exactly this number is flooded. With request 2, the first is answered,
  // the second gets the 429, and a retry is the third and goes through.
  if (chat->contains("flood") && (*chat)["flood"].value("request", 1) == n) {
    return error(429, "Too Many Requests: retry after " + std::to_string((*chat)["flood"].value("seconds", 60)));
  }
  const auto from = request.value("from_message_id", std::int64_t{0});
  const auto offset = request.value("offset", 0);
  const auto limit = request.value("limit", 0);
  // Allows limit 1 to 100 and offset -99 to 0, with a limit at least as large as the negated
  // offset: offset -20 needs a limit of 20 or more. Each breach gets the same error text.
  if (limit <= 0 || limit > 100 || offset > 0 || offset <= -100 || (offset < 0 && limit < -offset)) {
    return error(400, "Parameter limit must be positive");
  }
  const auto& [ids, all] = history_of(f, *chat);
  const auto size = static_cast<std::int64_t>(all.size());
  // Counted newest first: the first message at or below `from` (0: the newest).
  std::int64_t at = 0;
  if (from != 0) {
    // With script ids 1 to 100 and `from` at message 50, 50 ids are at or below it, so `at` is 50,
    // where message 50 stands counted from the newest. If `from` lies between two ids, the older
    // one is taken; below the oldest, `at` equals size and the page is empty for offset 0.
    const auto after = std::upper_bound(ids.begin(), ids.end(), from) - ids.begin();
    at = size - after;
  }
  // A negative offset moves the start towards newer messages and stops at the newest. Continuing
  // the example, offset -10 gives begin 40, which is message 60; with limit 100 the page is cut to
  // 30 and holds messages 60 down to 31.
  const std::int64_t begin = std::max<std::int64_t>(0, at + offset);
  const std::int64_t count = std::max<std::int64_t>(0, std::min<std::int64_t>(std::min(limit, 30), size - begin));
  json page = json::array();
  for (std::int64_t i = 0; i < count; ++i) page.push_back(all[static_cast<std::size_t>(size - 1 - (begin + i))]);
  return {{"@type", "messages"}, {"total_count", page.size()}, {"messages", page}};
}

// A kind other than private, self or basic becomes a supergroup, and only "channel" sets
// is_channel. An empty chat has no last_message. The forbidden flag isn't looked at here, so such
// a chat can be fetched though its history is refused.
json chat_object(const json& chat) {
  const std::string kind = chat.value("kind", "private");
  json type;
  if (kind == "private" || kind == "self") {
    type = {{"@type", "chatTypePrivate"}, {"user_id", chat.value("user_id", std::int64_t{0})}};
  } else if (kind == "basic") {
    type = {{"@type", "chatTypeBasicGroup"}, {"basic_group_id", chat.value("group_id", std::int64_t{0})}};
  } else {
    type = {{"@type", "chatTypeSupergroup"}, {"supergroup_id", chat.value("group_id", std::int64_t{0})}, {"is_channel", kind == "channel"}};
  }
  json object = {{"@type", "chat"}, {"id", chat.value("chat_id", std::int64_t{0})}, {"type", type}, {"title", chat.value("title", "")}};
  const auto& messages = history_of(fake(), chat).second;
  if (!messages.empty()) object["last_message"] = messages.back();
  return object;
}

// Planned errors come first, then the sign-in methods, which check the state themselves, then the
// methods that need a signed-in account. A new method's place in this order decides which states
// it works in.
json answer(Fake& f, const json& request) {
  const std::string method = request.value("@type", "");
  const auto& script = f.script;
  if (script.contains("errors") && script["errors"].contains(method)) {
    const auto& planned = script["errors"][method];
    const int n = ++f.calls["error " + method];
    // Without "times" the method fails on every call. With times 2, calls 1 and 2 fail and the
    // third is handled normally. A planned failure returns before any state changes.
    if (!planned.contains("times") || n <= planned["times"].get<int>()) {
      return error(planned.value("code", 400), planned.value("message", "ERROR"));
    }
  }
  if (method == "setTdlibParameters") {
    f.folder = request.value("database_directory", "");
    f.key = request.value("database_encryption_key", "");
    std::error_code ec;
    if (f.folder.empty() || !std::filesystem::is_directory(f.folder, ec)) return error(400, "Can't open database");
    // Parsing without exceptions turns a missing or broken file into a value that isn't an object.
    // That counts as a new database: the given key is stored for it and sign-in starts at the
    // phone number. The is_object tests are needed because value() throws on anything else.
    json saved = json::parse(std::ifstream(f.folder / "fake-td.json"), nullptr, false);
    if (saved.is_object() && saved.value("key", "") != f.key) return error(401, "Wrong database encryption key");
    f.state = saved.is_object() && saved.value("signed_in", false) ? "authorizationStateReady"
                                                                   : "authorizationStateWaitPhoneNumber";
    if (!saved.is_object()) f.save_session(false);
    f.update_state();
    return ok();
  }
  if (method == "getAuthorizationState") return f.state_object();
  if (method == "setAuthenticationPhoneNumber") {
    if (f.state != "authorizationStateWaitPhoneNumber") return error(400, "Unexpected setAuthenticationPhoneNumber");
    // The number itself isn't compared with the script. What follows depends on after_phone alone,
    // and any value but "registration" or "email" leads to the code.
    const std::string next = script.value("after_phone", "code");
    f.state = next == "registration" ? "authorizationStateWaitRegistration"
              : next == "email"      ? "authorizationStateWaitEmailAddress"
                                     : "authorizationStateWaitCode";
    f.update_state();
    return ok();
  }
  if (method == "checkAuthenticationCode") {
    if (f.state != "authorizationStateWaitCode") return error(400, "Unexpected checkAuthenticationCode");
    const std::string code = request.value("code", "");
    if (code.empty()) return error(400, "PHONE_CODE_EMPTY");
    // Comes before the comparison, so an expired code is refused even when it is the right one.
    if (script.value("code_expired", false)) return error(400, "PHONE_CODE_EXPIRED");
    if (code != script.value("code", "")) return error(400, "PHONE_CODE_INVALID");
    // With a password in the script the session isn't saved as signed in yet. A process that ends
    // here starts again at the phone number.
    if (script.contains("password")) {
      f.state = "authorizationStateWaitPassword";
    } else {
      f.state = "authorizationStateReady";
      f.save_session(true);
    }
    f.update_state();
    return ok();
  }
  if (method == "checkAuthenticationPassword") {
    if (f.state != "authorizationStateWaitPassword") return error(400, "Unexpected checkAuthenticationPassword");
    if (request.value("password", "") != script.value("password", "")) return error(400, "PASSWORD_HASH_INVALID");
    f.state = "authorizationStateReady";
    f.save_session(true);
    f.update_state();
    return ok();
  }
  // Accepted in every state. Both end in Closed, but only logOut clears signed_in in the file;
  // after close, the next process with the same key is ready at once.
  if (method == "logOut" || method == "close") {
    if (method == "logOut") {
      f.state = "authorizationStateLoggingOut";
      f.update_state();
      // The folder is empty until setTdlibParameters has run, and saving then would write into the
      // working directory.
      if (!f.folder.empty()) f.save_session(false);
    }
    f.state = "authorizationStateClosed";
    f.update_state();
    return ok();
  }
  // Everything below needs a signed-in account. Before that, even an unknown method gets this 401
  // and not the error at the end.
  if (f.state != "authorizationStateReady") return error(401, "Unauthorized");
  if (method == "getMe") return user_object(script.value("me", json::object()));
  if (method == "getUser") {
    const auto id = request.value("user_id", std::int64_t{0});
    if (script.contains("me") && script["me"].value("id", std::int64_t{0}) == id) return user_object(script["me"]);
    if (f.users.empty()) {
      for (const auto& user : array_at(script, "users")) f.users.emplace(user.value("id", std::int64_t{0}), &user);
    }
    if (const auto user = f.users.find(id); user != f.users.end()) return user_object(*user->second);
    return error(404, "User not found");
  }
  if (method == "loadChats" || method == "getChats") {
    const bool archive = request.value("chat_list", json::object()).value("@type", "") == "chatListArchive";
    const std::string list = archive ? "archive" : "main";
    if (method == "loadChats") {
      // TDLib answers 404 when a list has no more chats to load. Here the first call for each list
      // loads it whole, so the second one already gets that answer.
      if (f.loaded[list]) return error(404, "Not Found");
      f.loaded[list] = true;
      return ok();
    }
    // Gives the whole list in script order, whatever limit is asked for and whether or not
    // loadChats was called. A chat_list that is missing or of another type counts as the main
    // list.
    json ids = json::array();
    for (const auto& chat : array_at(script, "chats")) {
      if (chat.value("archived", false) == archive) ids.push_back(chat.value("chat_id", std::int64_t{0}));
    }
    return {{"@type", "chats"}, {"total_count", ids.size()}, {"chat_ids", ids}};
  }
  if (method == "getChat") {
    const json* chat = find_chat(script, request.value("chat_id", std::int64_t{0}));
    if (!chat) return error(400, "Chat not found");
    return chat_object(*chat);
  }
  if (method == "getSupergroup" || method == "getBasicGroup") {
    const bool super = method == "getSupergroup";
    const auto id = request.value(super ? "supergroup_id" : "basic_group_id", std::int64_t{0});
    for (const auto& chat : array_at(script, "chats")) {
      // The first chat with this group_id answers; its kind isn't compared with the method asked.
      if (chat.value("group_id", std::int64_t{0}) != id) continue;
      json usernames = json::array();
      if (!chat.value("username", "").empty()) usernames.push_back(chat["username"]);
      if (!super) return {{"@type", "basicGroup"}, {"id", id}};
      return {{"@type", "supergroup"},
              {"id", id},
              {"usernames", {{"@type", "usernames"}, {"active_usernames", usernames}}},
              {"is_channel", chat.value("kind", "") == "channel"}};
    }
    return error(400, "Group not found");
  }
  if (method == "getChatHistory") return history(f, request);
  return error(400, "Unknown method \"" + method + "\"");
}

void load_script(Fake& f) {
  const char* path = std::getenv("PEMRIK_FAKE_TD");
  f.script = path ? json::parse(std::ifstream(path), nullptr, false) : json::object();
  if (!f.script.is_object()) f.script = json::object();
  // find_chat reads script["chats"] through a const reference, where a missing key is not allowed,
  // so the array must exist even for an empty script.
  if (!f.script.contains("chats")) f.script["chats"] = json::array();
}

}  // namespace

extern "C" {

int td_create_client_id() {
  auto& f = fake();
  std::lock_guard lock(f.mutex);
  load_script(f);
  return 1;
}

void td_send(int, const char* text) {
  auto& f = fake();
  std::lock_guard lock(f.mutex);
  // Logged before parsing and under the lock, so lines stay whole and in the order handled, and
  // malformed or hung requests are recorded too.
  if (const char* log = std::getenv("PEMRIK_FAKE_TD_LOG")) std::ofstream(log, std::ios::app) << text << "\n";
  json request = json::parse(text, nullptr, false);
  if (!request.is_object()) return;
  const std::string method = request.value("@type", "");
  for (const auto& hung : array_at(f.script, "hang")) {
    // A method listed under "hang" gets no answer at all. It changes no state and isn't counted,
    // so the caller's own timeout can be tested.
    if (hung == method) return;
  }
  f.push(answer(f, request), request);
}

const char* td_receive(double timeout) {
  auto& f = fake();
  std::unique_lock lock(f.mutex);
  // The predicate is checked before waiting, so an answer queued earlier is returned at once, and
  // a wakeup with nothing queued goes on waiting. A timeout of 0 only polls.
  if (!f.ready.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return !f.out.empty(); })) return nullptr;
  f.last = std::move(f.out.front());
  f.out.pop_front();
  return f.last.c_str();
}

const char* td_execute(const char*) {
  static const std::string answer = R"({"@type":"ok"})";
  return answer.c_str();
}

}  // extern "C"
