// Paging through one Google list: the same request again with the previous reply's
// "nextPageToken" as "pageToken" after the query, until a reply names no further page. The
// Calendar, Contacts, YouTube and Drive copies read their lists with it.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/google/google.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string_view>

namespace pemrik_sync::google {

// Each reply, read with repeated members noted, goes to `page`, which says whether to go on.
// A reply that names itself as the next page ends the list.
Status each_page(const Google& client, std::string_view address, const Query& query,
                 const std::function<bool(nlohmann::json&)>& page);

}  // namespace pemrik_sync::google
