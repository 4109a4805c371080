#include "pemrik_sync/gmail/client.hpp"
#include "pemrik_sync/google/pages.hpp"

#include "pemrik_sync/oauth/reply.hpp"

#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>

namespace pemrik_sync::gmail {
namespace {

using nlohmann::json;

Error unreadable(std::string_view why) { return oauth::google_undecodable(std::string(why)); }

// A history point as Gmail writes it: a string, or a whole number.
std::optional<std::string> history_point(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find("historyId");
  if (found == value.end()) return std::nullopt;
  if (found->is_string()) return found->get<std::string>();
  if (found->is_number_unsigned()) return std::to_string(found->get<std::uint64_t>());
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) return std::to_string(found->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::string mailbox(const google::Google& client) { return client.endpoints.gmail_api + "/gmail/v1/users/me"; }

Result<std::string> message_address(std::string_view mailbox, std::string_view id) {
  auto segment = google::id_segment(id, "a message id");
  if (!segment) return fail(segment.error());
  return fmt::format("{}/messages/{}", mailbox, *segment);
}

Result<json> get_reply(const google::Google& client, std::string_view address, const google::Query& query,
                       std::optional<json> (*parse)(std::string_view)) {
  auto reply = client.send(address, query);
  if (!reply) return fail(reply.error());
  auto value = parse(reply->body);
  if (!value) return fail(unreadable("the answer is not JSON"));
  return std::move(*value);
}

Result<LabelNames> labels(const google::Google& client, std::string_view mailbox) {
  auto reply = get_reply(client, fmt::format("{}/labels", mailbox), {});
  if (!reply) return fail(reply.error());
  auto list = read_label_list(*reply);
  if (!list) return LabelNames{};
  return label_names(*list);
}

Result<std::optional<std::string>> profile_history_id(const google::Google& client, std::string_view mailbox) {
  auto reply = get_reply(client, fmt::format("{}/profile", mailbox), {});
  if (!reply) return fail(reply.error());
  return history_point(*reply);
}

Result<ListPage> list_page(const google::Google& client, std::string_view mailbox, std::string_view query,
                           const std::optional<std::string>& page_token, std::string_view max_results) {
  google::Query pairs = {{"maxResults", std::string(max_results)}, {"q", std::string(query)}};
  if (page_token) pairs.emplace_back("pageToken", *page_token);
  auto reply = get_reply(client, fmt::format("{}/messages", mailbox), pairs);
  if (!reply) return fail(reply.error());
  if (!google::is_page(*reply, "messages")) return fail(unreadable("not a page of messages"));
  return ListPage{page_ids(*reply), string_member(*reply, "nextPageToken")};
}

Result<RawMessage> get_raw(const google::Google& client, std::string_view mailbox, std::string_view id) {
  auto address = message_address(mailbox, id);
  if (!address) return fail(address.error());
  auto reply = get_reply(client, *address, {{"format", "raw"}}, parse_raw_reply);
  if (!reply) return fail(reply.error());
  auto read = read_raw_message(*reply);
  if (!read.value) return fail(unreadable(read.why));
  return std::move(*read.value);
}

Result<json> get_minimal(const google::Google& client, std::string_view mailbox, std::string_view id) {
  auto address = message_address(mailbox, id);
  if (!address) return fail(address.error());
  return get_reply(client, *address, {{"format", "minimal"}, {"fields", "id,labelIds"}});
}

Result<std::optional<std::string>> get_message_id(const google::Google& client, std::string_view mailbox,
                                                  std::string_view id) {
  auto address = message_address(mailbox, id);
  if (!address) return fail(address.error());
  auto reply = get_reply(client, *address, {{"format", "metadata"}, {"metadataHeaders", "Message-ID"}});
  if (!reply) return fail(reply.error());
  if (!reply->is_object()) return std::optional<std::string>{};
  const auto payload = reply->find("payload");
  if (payload == reply->end() || !payload->is_object()) return std::optional<std::string>{};
  const auto headers = payload->find("headers");
  if (headers == payload->end() || !headers->is_array()) return std::optional<std::string>{};
  for (const auto& header : *headers) {
    const auto name = string_member(header, "name");
    if (!name || pemrik_core::unicode::lower(*name) != "message-id") continue;
    return string_member(header, "value");
  }
  return std::optional<std::string>{};
}

Result<HistoryPage> history_page(const google::Google& client, std::string_view mailbox, std::string_view start,
                                 const std::optional<std::string>& page_token) {
  google::Query pairs = {
      {"startHistoryId", std::string(start)}, {"historyTypes", "messageAdded"}, {"maxResults", "500"}};
  if (page_token) pairs.emplace_back("pageToken", *page_token);
  auto reply = get_reply(client, fmt::format("{}/history", mailbox), pairs);
  if (!reply) return fail(reply.error());
  if (!google::is_page(*reply, "history")) return fail(unreadable("not a page of history"));
  return read_history_page(*reply);
}

HistoryPage read_history_page(const json& reply) {
  HistoryPage page;
  page.history_id = string_member(reply, "historyId");
  page.next = string_member(reply, "nextPageToken");
  if (!reply.is_object()) return page;
  const auto history = reply.find("history");
  if (history == reply.end() || !history->is_array()) return page;
  for (const auto& entry : *history) {
    if (!entry.is_object()) continue;
    const auto added = entry.find("messagesAdded");
    if (added == entry.end() || !added->is_array()) continue;
    for (const auto& element : *added) {
      if (!element.is_object()) continue;
      const auto message = element.find("message");
      if (message == element.end()) continue;
      auto read = read_message_ref(*message);
      if (read.value) page.added.push_back(std::move(*read.value));
    }
  }
  return page;
}

}  // namespace pemrik_sync::gmail
