// The Gmail API requests of one account, over its Google client: labels, the profile's
// history point, listing pages, one message raw, minimal or with its Message-ID, and history
// pages. The Gmail copy uses them, and so can the live Gmail source. Ids travel in addresses
// as one percent-encoded path segment.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gmail/headers.hpp"
#include "pemrik_sync/gmail/records.hpp"
#include "pemrik_sync/google/google.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gmail {

// The mailbox address: the Gmail API base followed by "/gmail/v1/users/me".
std::string mailbox(const google::Google& client);
// "{mailbox}/messages/{id}" with the id as one segment: every byte but letters, digits and
// "-._~" written %XX. An empty id, "." and ".." are refused.
Result<std::string> message_address(std::string_view mailbox, std::string_view id);

// A GET through the client, its body read as JSON with repeated members noted by `parse`
// (`parse_raw_reply` for a raw message, which gives the same value faster).
Result<nlohmann::json> get_reply(const google::Google& client, std::string_view address, const google::Query& query,
                                 std::optional<nlohmann::json> (*parse)(std::string_view) = parse_reply);

// The label names; a reply that is no label list gives none, without error.
Result<LabelNames> labels(const google::Google& client, std::string_view mailbox);
// The profile's "historyId" (a string, or a whole number written in decimal); none otherwise.
Result<std::optional<std::string>> profile_history_id(const google::Google& client, std::string_view mailbox);

struct ListPage {
  std::vector<std::string> ids;
  std::optional<std::string> next;
};
// One page of the message listing for the query, 500 ids at most.
Result<ListPage> list_page(const google::Google& client, std::string_view mailbox, std::string_view query,
                           const std::optional<std::string>& page_token, std::string_view max_results = "500");

// One message in the raw format.
Result<RawMessage> get_raw(const google::Google& client, std::string_view mailbox, std::string_view id);
// One message in the minimal format with "id,labelIds": the reply as it came.
Result<nlohmann::json> get_minimal(const google::Google& client, std::string_view mailbox, std::string_view id);
// The message's Message-ID header value, from the metadata format; none when it has none.
Result<std::optional<std::string>> get_message_id(const google::Google& client, std::string_view mailbox,
                                                  std::string_view id);

struct HistoryPage {
  std::vector<MessageRef> added;  // the messages added, as read (unreadable ones left out)
  std::optional<std::string> history_id;
  std::optional<std::string> next;
};
// What a history page says: every "messagesAdded" message that reads as a `MessageRef`, and
// the page's "historyId" and "nextPageToken" when they are strings.
HistoryPage read_history_page(const nlohmann::json& reply);
// One page of the "messageAdded" history from the history point.
Result<HistoryPage> history_page(const google::Google& client, std::string_view mailbox, std::string_view start,
                                 const std::optional<std::string>& page_token);

}  // namespace pemrik_sync::gmail
