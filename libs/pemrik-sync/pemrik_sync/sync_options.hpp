// The options of one account sync run, handed to the Google account sync, from there to
// Gmail and Drive, and to the Telegram session.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync {

struct SyncOptions {
  // A first full Gmail listing keeps at most this many message ids; the Telegram cap.
  std::optional<std::size_t> max_messages;
  // Drive skips larger files.
  std::optional<std::uint64_t> max_file_bytes = 200'000'000;
  // Downloads at once (Gmail as it is, Drive at most 4).
  std::size_t fetches = 6;
  // A first full Gmail listing starts at this day; absent: the connection's own date.
  std::optional<std::chrono::year_month_day> since;
};

// A day written "%Y-%m-%d" (a connection's start date); nothing for any other text or an
// impossible day.
std::optional<std::chrono::year_month_day> parse_day(std::string_view text);
// The day as "%Y-%m-%d".
std::string day_text(std::chrono::year_month_day day);

}  // namespace pemrik_sync
