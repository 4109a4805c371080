// The Gmail copy of one Google account: the first run lists the mailbox, later runs follow
// Gmail's history from the point the last one stored; each new message is downloaded raw,
// given its labels and thread, and filed by the mail filer as one message folder. With Gmail
// read live, only a recent window stays copied. The Google account sync runs it as its
// "gmail" part (installed by `google_sync::install`).
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/gmail/state.hpp"
#include "pemrik_sync/services.hpp"
#include "pemrik_sync/sync_options.hpp"

#include "pemrik_core/filing/report.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::gmail {

// The ids a run considers, in Gmail's order, the history point to keep when the run ends,
// and whether the listing saw everything it was asked for.
struct Listing {
  std::vector<std::string> ids;
  std::optional<std::string> history_id;
  bool complete = true;
};

// Phase, done, total.
using Reporter = std::function<void(std::string_view, std::uint64_t, std::uint64_t)>;

// "-in:drafts", and " after:%Y/%m/%d" of the date when there is one.
std::string listing_query(std::optional<std::chrono::year_month_day> date);
// The whole mailbox from the date, after the profile's history point; `max_messages` cuts it.
Result<Listing> full_list(const google::Google& client, std::string_view mailbox, const SyncOptions& options,
                          std::optional<std::chrono::year_month_day> date, const Reporter& report);
// What was added since the history point, less drafts, spam, trash and repeats.
Result<Listing> history(const google::Google& client, std::string_view mailbox, std::string_view start);
// What a run downloads: listed ids not yet dealt with, then the ids to try again.
std::vector<std::string> fetch_list(const std::vector<std::string>& listed, const GmailState& state);

// One run; blocks its caller and ends early when the client's stop is requested.
Result<pemrik_core::filing::Report> sync_gmail(const services::GooglePart& part);

}  // namespace pemrik_sync::gmail
