// How the live Gmail source names and dates one message in its tree of years, months and
// message folders, and the Gmail search texts it sends: year and month names, date windows,
// the id inside a folder name, and quoted search words. The live Gmail source calls these.
#pragma once

#include "pemrik_core/filing/email_view.hpp"
#include "pemrik_core/live/source.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pemrik_sync::live::google {

// What the source keeps of one message folder.
struct Meta {
  std::optional<std::uint64_t> size;  // Gmail's estimate, or the text's length
  std::string id;                     // the Gmail message id
  std::optional<std::string> date;    // as the tree shows it
  bool operator==(const Meta&) const = default;
};

// One message named and dated.
struct Placed {
  Meta meta;
  std::string name;                        // "{stem} #{id}", at most 120 bytes
  std::string message_id;                  // the mail view's key: "<...>" or "hash:" and 16 hex digits
  std::optional<std::string> fingerprint;  // only for a "hash:" key
  std::chrono::year_month_day day;
};

// "2024": a year from 1970 to 2100 written in exactly four bytes.
std::optional<std::int32_t> parse_year(std::string_view name);
// A year name and a two-byte month name from "01" to "12".
std::optional<std::pair<std::int32_t, std::uint32_t>> parse_month(std::string_view year, std::string_view month);

// "-in:drafts after:{seconds of a} before:{seconds of b}", both at 00:00 UTC.
std::string between(std::chrono::year_month_day a, std::chrono::year_month_day b);
// The first day of the month after; none when it can't exist.
std::optional<std::chrono::year_month_day> month_end(std::int32_t year, std::uint32_t month);

// The Gmail id a folder name ends with after its last " #": 1 to 64 ASCII letters and digits.
std::optional<std::string> live_id(std::string_view name);

// Names and dates a message from its mail view, its Gmail id, its internal date (ms since
// 1970 UTC) and size. The day is the Date header's unless Gmail's internal day is more than
// a day away from it (or there is no Date header); none without either.
std::optional<Placed> place(const pemrik_core::filing::email::EmailView& view, std::string_view id,
                            std::optional<std::int64_t> internal_ms, std::optional<std::uint64_t> size);

// A metadata answer of Gmail (format=metadata) placed: none for spam, trash and drafts, for
// headers that don't read as an e-mail and for a message with no date at all.
std::optional<Placed> place_metadata(const nlohmann::json& reply, std::string_view id);

// A whole signed decimal number, as Gmail writes "internalDate".
std::optional<std::int64_t> whole_number(std::string_view text);

// Gmail's search text for the words: each in double quotes (its own quotes made blanks),
// joined by blanks, and for any of them inside "{" and "}".
std::string gmail_terms(const pemrik_core::live::Terms& terms);

}  // namespace pemrik_sync::live::google
