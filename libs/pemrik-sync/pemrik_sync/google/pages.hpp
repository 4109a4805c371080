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
// A reply that is not an object, or whose member `list` (the page's items) is there but not
// an array, is not a page of the list: it fails, "Google sent an answer Pemrik couldn't read".
// A next page token met before is a loop and fails too, so the pages read are never taken for
// the whole list.
Status each_page(const Google& client, std::string_view address, const Query& query, std::string_view list,
                 const std::function<bool(nlohmann::json&)>& page);

// Whether a reply is a page whose member `list` is absent or an array.
bool is_page(const nlohmann::json& reply, std::string_view list);

// `Service` "Google's pages led back to one already read, so the list was left unfinished".
Error paging_loop();

}  // namespace pemrik_sync::google
