/*
 * Serves the sync as its `Source` over a TDLib connection, sending JSON requests and turning the
 * answers into `Chat` and `text::Incoming`. `sync` passes the object itself to `telegram::sync`,
 * which calls back into `chats` and then `page`. That order is required: `chats` fills `peers_`,
 * and `page` looks its chat up there. The free functions at the end discard a saved session, with
 * or without signing out at Telegram first.
 */
#include "pemrik_sync/telegram/client.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/telegram/messages.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

namespace pemrik_sync::telegram::client {
namespace {

using nlohmann::json;

std::string full_name(const json& user) {
  std::string name = user.value("first_name", "");
  if (const std::string last = user.value("last_name", ""); !last.empty()) name += " " + last;
  // The joining space is added even when the first name is empty, and the trim then removes it.
  return std::string(pemrik_core::unicode::trim(name));
}

bool has_username(const json& object) {
  const auto usernames = object.value("usernames", json::object());
  const auto active = usernames.value("active_usernames", json::array());
  return active.is_array() && !active.empty();
}

// Gives 0 for a missing or non-integer field, where `json::value` would throw on a wrong type.
std::int64_t integer(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

}  // namespace

Result<std::unique_ptr<Telegram>> Telegram::open(const pemrik_core::config::TelegramApp& app, std::string_view saved,
                                                 std::stop_token stop, Connection::Options options) {
  auto session = restore(saved);
  if (!session) return fail(session.error());
  auto connection = Connection::open(app, *session, stop, options);
  if (!connection) {
    // TDLib refuses a database it can't open with its key: the session is gone.
    if (connection.error().kind == Failure::Kind::Rpc && connection.error().code == 401) {
      return fail(error::Expired{"Telegram"});
    }
    return fail(service_error(connection.error()));
  }
  return std::unique_ptr<Telegram>(new Telegram(std::move(*connection), std::move(stop)));
}

Status Telegram::check() {
  auto state = connection_->authorization_state(stop_);
  if (!state) return fail(service_error(state.error()));
  // A state still waiting for a sign-in step counts as expired too, since no sign-in is continued
  // here.
  if (state->value("@type", "") != "authorizationStateReady") return fail(error::Expired{"Telegram"});
  return {};
}

Result<std::vector<services::PartResult>> Telegram::sync(const services::TelegramSync& run) {
  return telegram::sync(run.progress, *this, run);
}

// Asks in two rounds: each chat, then the user or supergroup that decides its kind. The two loops
// over `ids` have to agree on which chats get a second request, because the later loop reads
// `details[i]` for exactly those.
Result<std::vector<Chat>> Telegram::chats() {
  auto me = call(json{{"@type", "getMe"}});
  if (!me) return fail(service_error(me.error()));
  const std::int64_t my_id = integer(*me, "id");
  std::vector<std::int64_t> ids;
  std::set<std::int64_t> seen;
  for (const char* list : {"chatListMain", "chatListArchive"}) {
    const json chat_list = {{"@type", list}};
    // TDLib loads the list a part at a time and answers 404 once all of it is known.
    for (int round = 0; round < 10'000; ++round) {
      auto loaded = call(json{{"@type", "loadChats"}, {"chat_list", chat_list}, {"limit", 100}});
      if (loaded) continue;
      if (loaded.error().kind == Failure::Kind::Rpc && loaded.error().code == 404) break;
      return fail(service_error(loaded.error()));
    }
    auto listed = call(json{{"@type", "getChats"}, {"chat_list", chat_list}, {"limit", 1'000'000}});
    if (!listed) return fail(service_error(listed.error()));
    const auto listed_ids = listed->find("chat_ids");
    if (listed_ids == listed->end() || !listed_ids->is_array()) return fail(answer::unreadable("Telegram"));
    for (const auto& id : *listed_ids) {
      // An id found in both lists is kept once, at its first place, so the main list comes before
      // the archive.
      if (id.is_number_integer() && seen.insert(id.get<std::int64_t>()).second) ids.push_back(id.get<std::int64_t>());
    }
  }
  // The chats, then the users and supergroups they name, each asked for all at once.
  std::vector<json> asked;
  for (const auto chat_id : ids) asked.push_back(json{{"@type", "getChat"}, {"chat_id", chat_id}});
  auto answers = call_all(std::move(asked));
  std::vector<std::optional<std::size_t>> details(ids.size());  // where each chat's second answer is
  std::vector<json> more;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Answers are matched by position, `answers[i]` to `ids[i]`. One failure fails the listing, so
    // the sync doesn't work from a partial one.
    if (!answers[i]) return fail(service_error(answers[i].error()));
    const auto type = answers[i]->value("type", json::object());
    const std::string kind = type.value("@type", "");
    if (kind == "chatTypePrivate" && integer(type, "user_id") != my_id) {
      // An index into `more`, and so into `second`. For one's own chat, a user, a basic group and
      // a supergroup, `details` holds none, 0, none, 1.
      details[i] = more.size();
      more.push_back(json{{"@type", "getUser"}, {"user_id", integer(type, "user_id")}});
    } else if (kind == "chatTypeSupergroup") {
      details[i] = more.size();
      more.push_back(json{{"@type", "getSupergroup"}, {"supergroup_id", integer(type, "supergroup_id")}});
    }
  }
  auto second = call_all(std::move(more));
  std::vector<Chat> chats;
  std::vector<std::int64_t> peers;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto chat_id = ids[i];
    const json& chat = *answers[i];
    const auto type = chat.value("type", json::object());
    const std::string kind = type.value("@type", "");
    Chat out;
    out.name = chat.value("title", "");
    if (const auto last = chat.find("last_message"); last != chat.end() && last->is_object()) {
      // When `server_id` gives none, `top` stays none, and `read_chat` has to ask for newer
      // messages in a chat it already has some of.
      if (auto top = server_id(integer(*last, "id"))) out.top = *top;
    }
    if (kind == "chatTypePrivate") {
      out.id = integer(type, "user_id");
      if (out.id == my_id) {
        out.kind = ChatKind::SavedMessages;
        out.name = "Saved Messages";
      } else {
        const auto& user = second[*details[i]];
        if (!user) return fail(service_error(user.error()));
        out.kind = user->value("type", json::object()).value("@type", "") == "userTypeBot" ? ChatKind::BotChat
                                                                                          : ChatKind::PersonalChat;
        out.name = full_name(*user);
      }
    } else if (kind == "chatTypeBasicGroup") {
      out.id = integer(type, "basic_group_id");
      out.kind = ChatKind::PrivateGroup;
    } else if (kind == "chatTypeSupergroup") {
      out.id = integer(type, "supergroup_id");
      const auto& group = second[*details[i]];
      if (!group) return fail(service_error(group.error()));
      const bool channel = type.value("is_channel", false);
      const bool open = has_username(*group);
      out.kind = channel ? (open ? ChatKind::PublicChannel : ChatKind::PrivateChannel)
                         : (open ? ChatKind::PublicSupergroup : ChatKind::PrivateSupergroup);
    } else {
      continue;  // a secret chat lives on one device only
    }
    // Taken before the push, so it is the place `chat_id` is about to get. Skipped chats never
    // reach this line, which keeps the indexes in step.
    out.peer = peers.size();
    peers.push_back(chat_id);
    chats.push_back(std::move(out));
  }
  // The whole table is replaced, so a `Chat` has to come from the latest listing for its index to
  // fit. The lock isn't held during the requests above.
  std::lock_guard lock(peers_mutex_);
  peers_ = std::move(peers);
  return chats;
}

Result<std::int64_t> Telegram::peer(const Chat& chat) {
  std::lock_guard lock(peers_mutex_);
  if (chat.peer >= peers_.size()) return fail(error::Service{fmt::format("{} isn't in the chat list", chat.name)});
  return peers_[chat.peer];
}

// The key carries the sender's type because a user and a chat can have the same number: "user 5"
// and "chat 5" are separate entries.
std::optional<std::string> Telegram::sender_name(const json& sender) {
  const std::string type = sender.value("@type", "");
  const bool user = type == "messageSenderUser";
  if (!user && type != "messageSenderChat") return std::nullopt;
  const std::int64_t id = integer(sender, user ? "user_id" : "chat_id");
  const std::string key = fmt::format("{} {}", user ? "user" : "chat", id);
  if (auto known = names_.find(key); known != names_.end()) return known->second;
  std::optional<std::string> name;
  if (user) {
    if (auto found = call(json{{"@type", "getUser"}, {"user_id", id}})) name = full_name(*found);
  } else if (auto found = call(json{{"@type", "getChat"}, {"chat_id", id}})) {
    name = found->value("title", "");
  }
  // A failed lookup is stored as none too, so this object doesn't ask for that sender again.
  names_[key] = name;
  return name;
}

// A `from` of 0 starts at the latest message. Otherwise, at offset 0, the answer begins with the
// message `from` names, and callers have to allow for it.
Result<std::vector<json>> Telegram::history(std::int64_t chat_id, std::int64_t from, int offset, int limit) {
  auto answer = call(json{{"@type", "getChatHistory"},
                          {"chat_id", chat_id},
                          {"from_message_id", from},
                          {"offset", offset},
                          {"limit", limit},
                          {"only_local", false}});
  if (!answer) return fail(service_error(answer.error()));
  // A page without its list of messages is not an empty page: what was asked can't be told.
  const auto listed = answer->find("messages");
  if (listed == answer->end() || !listed->is_array()) return fail(answer::unreadable("Telegram"));
  std::vector<json> messages;
  for (auto& message : *listed) {
    if (message.is_object()) messages.push_back(std::move(message));
  }
  return messages;
}

Result<std::vector<text::Incoming>> Telegram::page(const Chat& chat, std::int32_t id, bool newer, std::size_t limit) {
  auto chat_id = peer(chat);
  if (!chat_id) return fail(chat_id.error());
  const auto shifted = [](std::int32_t server) { return static_cast<std::int64_t>(server) << kMessageIdShift; };
  std::map<std::int32_t, json> found;  // by Telegram's id
  // Returns how many messages were new. Zero means the request made no headway, which ends the
  // loop that made it.
  const auto keep = [&](std::vector<json>& messages, auto wanted) {
    std::size_t added = 0;
    for (auto& message : messages) {
      const auto server = server_id(message.value("id", std::int64_t{0}));
      if (server && wanted(*server) && found.emplace(*server, std::move(message)).second) ++added;
    }
    return added;
  };
  std::vector<json> chosen;
  if (!newer) {
    // Older: TDLib answers from `from_message_id` itself down, newest first, often short.
    std::int32_t bound = id;
    while (found.size() < limit) {
      // One extra is asked for because the answer includes the bound. With limit 100, from 500 and
      // unbroken ids, 100 are asked for, 499 to 401 are kept, and the next request asks for 2 and
      // adds 400.
      const int want = static_cast<int>(std::min<std::size_t>(100, limit - found.size() + (bound > 0 ? 1 : 0)));
      auto messages = history(*chat_id, bound > 0 ? shifted(bound) : 0, 0, want);
      if (!messages) return fail(messages.error());
      const std::int32_t before = bound;
      if (keep(*messages, [&](std::int32_t server) { return before == 0 || server < before; }) == 0) break;
      bound = found.begin()->first;
    }
    for (auto it = found.rbegin(); it != found.rend() && chosen.size() < limit; ++it) chosen.push_back(it->second);
  } else {
    // Newer: a negative offset asks for the messages after `from_message_id`; an answer that
    // came short of the start is filled in going back from its oldest message.
    std::int32_t bound = id;
    while (chosen.size() < limit) {
      found.clear();
      // At most 99 messages after the start, plus the start itself, make up the 100 of one
      // request. A limit of 100 thus takes two rounds, 99 and then 1.
      const int window = static_cast<int>(std::min<std::size_t>(99, limit - chosen.size()));
      // A start of 0 would mean the latest message, so reading from the very beginning uses 1
      // instead.
      auto messages = history(*chat_id, bound > 0 ? shifted(bound) : 1, -window, window + 1);
      if (!messages) return fail(messages.error());
      const std::int32_t after = bound;
      const auto later = [&](std::int32_t server) { return server > after; };
      const auto reaches = [&](const std::vector<json>& answer) {
        for (const auto& message : answer) {
          const auto server = server_id(message.value("id", std::int64_t{0}));
          if (server && *server <= after) return true;
        }
        return false;
      };
      bool reached = reaches(*messages);
      if (keep(*messages, later) == 0) break;
      // Closes the gap above the start. From 100, an answer holding only 150 to 200 would
      // otherwise move the bound to 200, and 101 to 149 would be passed over.
      for (int round = 0; round < 100 && !reached; ++round) {
        auto earlier = history(*chat_id, shifted(found.begin()->first), 0, std::min(100, window + 1));
        if (!earlier) return fail(earlier.error());
        reached = reaches(*earlier);
        if (keep(*earlier, later) == 0) break;
      }
      std::size_t taken = 0;
      for (auto& [server, message] : found) {
        // Filling in may have gathered more than the window. The oldest are taken, and the rest
        // are asked for again from the new bound, in the next round or the next page.
        if (chosen.size() >= limit || taken >= static_cast<std::size_t>(window)) break;
        chosen.push_back(std::move(message));
        bound = server;
        ++taken;
      }
      if (taken < static_cast<std::size_t>(window)) break;
    }
  }
  std::vector<text::Incoming> out;
  const auto names = [this](const json& sender) { return sender_name(sender); };
  for (const auto& message : chosen) {
    if (auto record = incoming(message, names, chat.name)) out.push_back(std::move(*record));
  }
  return out;
}

Status sign_out(const pemrik_core::config::TelegramApp& app, std::string_view saved, std::stop_token stop) {
  auto session = restore(saved);
  if (!session) return fail(session.error());
  Status outcome;
  {
    auto connection = Connection::open(app, *session, stop, Connection::Options{std::chrono::seconds(10)});
    if (!connection) {
      outcome = fail(service_error(connection.error()));
    } else if (auto out = (*connection)->call(nlohmann::json{{"@type", "logOut"}}, stop); !out) {
      outcome = fail(service_error(out.error()));
    }
  }
  // Runs even when connecting or logging out failed; the caller still gets that failure. Only a
  // session that can't be restored returns earlier.
  remove_session(*session);
  return outcome;
}

// Opens no connection, and does nothing when the saved text can't be read.
void forget(std::string_view saved) {
  if (auto session = read_saved(saved)) remove_session(*session);
}

}  // namespace pemrik_sync::telegram::client
