/*
 * Reads a paged Google list reply by reply, following `nextPageToken` until it is absent, the
 * callback returns false or an error ends the walk.
 */
#include "pemrik_sync/google/pages.hpp"

#include "pemrik_sync/answer.hpp"
#include "pemrik_sync/gmail/client.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <unordered_set>

namespace pemrik_sync::google {

bool is_page(const nlohmann::json& reply, std::string_view list) {
  if (!reply.is_object()) return false;
  const auto found = reply.find(list);
  // A missing list counts as an empty page; a null or an object in its place is refused.
  return found == reply.end() || found->is_array();
}

Error paging_loop() {
  return error::Service{"Google's pages led back to one already read, so the list was left unfinished"};
}

Status each_page(const Google& client, std::string_view address, const Query& query, std::string_view list,
                 const std::function<bool(nlohmann::json&)>& page) {
  std::optional<std::string> token;
  std::unordered_set<std::string> seen;
  for (;;) {
    Query pairs = query;
    if (token) pairs.emplace_back("pageToken", *token);
    auto reply = gmail::get_reply(client, address, pairs);
    if (!reply) return fail(reply.error());
    if (!is_page(*reply, list)) return fail(answer::unreadable("Google"));
    // The callback may change the reply, but must leave `nextPageToken` in place, as it is read
    // afterwards.
    if (!page(*reply)) return {};
    auto next = gmail::string_member(*reply, "nextPageToken");
    if (!next) return {};
    // With tokens A, B, A the third insert fails, which ends the walk before A's page is fetched
    // again.
    if (!seen.insert(*next).second) return fail(paging_loop());
    token = std::move(next);
  }
}

}  // namespace pemrik_sync::google
