#include "pemrik_sync/google/pages.hpp"

#include "pemrik_sync/gmail/client.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace pemrik_sync::google {

Status each_page(const Google& client, std::string_view address, const Query& query,
                 const std::function<bool(nlohmann::json&)>& page) {
  std::optional<std::string> token;
  for (;;) {
    Query pairs = query;
    if (token) pairs.emplace_back("pageToken", *token);
    auto reply = gmail::get_reply(client, address, pairs);
    if (!reply) return fail(reply.error());
    if (!page(*reply)) return {};
    auto next = gmail::string_member(*reply, "nextPageToken");
    if (!next || next == token) return {};
    token = std::move(next);
  }
}

}  // namespace pemrik_sync::google
