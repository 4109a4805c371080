// The Google Calendar copy of one Google account: every calendar of the account's list as a
// month ledger in a folder of its own, one line per event; later runs read what changed
// through each calendar's sync token, and cancelled or vanished events keep their line struck
// through. The Google account sync runs it as its "calendar" part.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gcalendar/events.hpp"
#include "pemrik_sync/gcalendar/state.hpp"
#include "pemrik_sync/services.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gcalendar {

struct Events {
  std::vector<nlohmann::json> items;
  std::optional<std::string> sync_token;
};
// Every event of every page, and the last page's sync token.
Result<Events> list_events(const google::Google& client, std::string_view address,
                           const std::optional<std::string>& sync_token);

// The run, with the clock it reads for each calendar (Unix seconds).
Result<services::Report> sync_calendar_at(const services::GooglePart& part, const std::function<std::int64_t()>& now);
Result<services::Report> sync_calendar(const services::GooglePart& part);

}  // namespace pemrik_sync::gcalendar
