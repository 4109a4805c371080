/*
 * Turns Gmail messages into folder names and dates, and drive names and words into Gmail search
 * text. A metadata reply is filtered by label and rebuilt as a header block, then read by the mail
 * reader; the resulting view goes to the shared naming step, which callers with a view in hand can
 * use directly. That step settles the day, builds the stem, shortens it and puts the Gmail id
 * last, where it can later be read back from the name. The functions hold no state, so order
 * matters only inside each of them.
 */
#include "pemrik_sync/live/google/place.hpp"

#include "pemrik_core/naming.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>

namespace pemrik_sync::live::google {

namespace {

using namespace std::chrono;
namespace mbox = pemrik_core::filing::email;

// Internal dates outside years 1 to 9999 are not taken as days.
constexpr std::int64_t kEarliestMs = -62'135'596'800'000;
constexpr std::int64_t kLatestMs = 253'402'300'799'999;

// Counts days since 1970 and scales them, so 1970-01-02 gives 86400. The cast comes before the
// multiplication because the day count's own type may have only 32 bits, which dates later in this
// century would overflow.
std::int64_t seconds_of(year_month_day day) {
  return static_cast<std::int64_t>(sys_days(day).time_since_epoch().count()) * 86'400;
}

std::string two_digits(unsigned value) { return fmt::format("{:02}", value); }

// In UTF-8 the bytes that continue a character have 10 as their top two bits. The end of the text
// counts as a start, so a cut there splits nothing.
bool starts_character(std::string_view text, std::size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Shortens by bytes without splitting a character: with limit 5 and a two-byte character at bytes
// 4 and 5, the cut moves back to 4. Blanks are trimmed only after a cut; a stem that fits comes
// back unchanged.
std::string cut_to(std::string stem, std::size_t limit) {
  if (stem.size() <= limit) return stem;
  std::size_t cut = limit;
  while (cut > 0 && !starts_character(stem, cut)) --cut;
  stem.resize(cut);
  while (!stem.empty() && is_blank(stem.back())) stem.pop_back();
  return stem;
}

}  // namespace

// The digits are checked by hand first, so blanks, a lone sign or trailing text give none.
// from_chars reads a minus but not a plus, so the plus is removed beforehand; "+-5" still fails,
// because after a plus no second sign is accepted.
std::optional<std::int64_t> whole_number(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  const std::string_view digits = !plus && !text.empty() && text.front() == '-' ? text.substr(1) : text;
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 64 bits has passed the digit check and is turned into none here.
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> parse_year(std::string_view name) {
  // The length test keeps out other spellings of the same year, such as "02024".
  if (name.size() != 4) return std::nullopt;
  auto value = whole_number(name);
  if (!value || *value < 1970 || *value > 2100) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::optional<std::pair<std::int32_t, std::uint32_t>> parse_month(std::string_view year, std::string_view month) {
  auto y = parse_year(year);
  if (!y || month.size() != 2 || month.front() == '-') return std::nullopt;
  auto m = whole_number(month);
  if (!m || *m < 1 || *m > 12) return std::nullopt;
  return std::pair{*y, static_cast<std::uint32_t>(*m)};
}

// Seconds are sent rather than calendar dates, so the edges of the window don't depend on the time
// zone Gmail would read a date in.
std::string between(year_month_day a, year_month_day b) {
  return fmt::format("-in:drafts after:{} before:{}", seconds_of(a), seconds_of(b));
}

// December rolls into the next year: 2024 and 12 give 2025-01-01. A month of 13 would become month
// 14, which the check below turns into none.
std::optional<year_month_day> month_end(std::int32_t year, std::uint32_t month) {
  const year_month_day next = month == 12 ? std::chrono::year(year + 1) / January / 1d
                                          : std::chrono::year(year) / std::chrono::month(month + 1) / 1d;
  if (!next.ok()) return std::nullopt;
  return next;
}

std::optional<std::string> live_id(std::string_view name) {
  // The last mark counts because a subject may hold one too: "05 Bug #12 #18ab" gives "18ab".
  const auto mark = name.rfind(" #");
  if (mark == std::string_view::npos) return std::nullopt;
  const auto id = name.substr(mark + 2);
  if (id.empty() || id.size() > 64) return std::nullopt;
  for (const char c : id) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return std::nullopt;
  }
  return std::string(id);
}

std::optional<Placed> place(const mbox::EmailView& view, std::string_view id, std::optional<std::int64_t> internal_ms,
                            std::optional<std::uint64_t> size) {
  std::optional<year_month_day> internal_day;
  // The range is checked before the conversion, since a calendar year holds far less than 64 bits
  // of milliseconds can reach.
  if (internal_ms && *internal_ms >= kEarliestMs && *internal_ms <= kLatestMs) {
    // floor rounds towards the past, so one millisecond before 1970 falls on 1969-12-31; a plain
    // cast would give 1970-01-01.
    const year_month_day day{floor<days>(sys_time<milliseconds>(milliseconds(*internal_ms)))};
    if (day.ok()) internal_day = day;
  }
  std::string stem;
  year_month_day day;
  if (internal_day && view.day) {
    const auto apart = sys_days(*internal_day) - sys_days(*view.day);
    // One day either way is tolerated and the header's day is kept: header day 5 stands against
    // Gmail's day 6, but gives way to Gmail's day 7.
    if (apart <= days(1) && apart >= days(-1)) {
      stem = view.name;
      day = *view.day;
    } else {
      // The header's day is wrong: the name starts with Gmail's day instead.
      const std::string rest = view.name.size() > 2 && starts_character(view.name, 2) ? view.name.substr(2) : "";
      // The first two bytes of the view's name are replaced as its day: "31 Hello" with Gmail's
      // day 5 becomes "05 Hello". If byte 2 falls inside a character, the rest is dropped and only
      // the new day remains.
      stem = pemrik_core::naming::sanitize(two_digits(static_cast<unsigned>(internal_day->day())) + rest, 150);
      day = *internal_day;
    }
  } else if (internal_day) {
    // Without a header day the view's name is kept whole and Gmail's day is put before it.
    stem = pemrik_core::naming::sanitize(two_digits(static_cast<unsigned>(internal_day->day())) + " " + view.name, 150);
    day = *internal_day;
  } else if (view.day) {
    stem = view.name;
    day = *view.day;
  } else {
    return std::nullopt;
  }

  std::optional<std::string> date;
  if (const auto field = view.fields.find("date");
      field != view.fields.end() && field->second.is_string() && !field->second.get_ref<const std::string&>().empty()) {
    date = field->second.get<std::string>();
  } else if (internal_day) {
    // internal_day is set only when internal_ms holds a value in range, so reading it here is
    // valid. Milliseconds are dropped and the time is written in UTC.
    const auto at = floor<seconds>(sys_time<milliseconds>(milliseconds(*internal_ms)));
    date = fmt::format("{:%Y-%m-%dT%H:%M:%S}Z", at);
  }

  std::optional<std::string> print;
  if (view.key.size() >= 5 && view.key.starts_with("hash:")) print = mbox::fingerprint(view.fields);

  // 118 is the 120-byte name limit less the two bytes of " #". An id of 16 bytes leaves 102 for
  // the stem. The id itself is never cut, since the message is found again by it; for an id over
  // 118 bytes the limit is 0 instead of an unsigned wraparound.
  const std::size_t limit = id.size() > 118 ? 0 : 118 - id.size();
  Placed placed;
  placed.meta = Meta{size, std::string(id), std::move(date)};
  placed.name = cut_to(std::move(stem), limit) + " #" + std::string(id);
  placed.message_id = view.key;
  placed.fingerprint = std::move(print);
  placed.day = day;
  return placed;
}

std::optional<Placed> place_metadata(const nlohmann::json& reply, std::string_view id) {
  if (!reply.is_object()) return std::nullopt;
  if (const auto labels = reply.find("labelIds"); labels != reply.end() && labels->is_array()) {
    for (const auto& label : *labels) {
      if (label == "SPAM" || label == "TRASH" || label == "DRAFT") return std::nullopt;
    }
  }
  // The headers are written out again as e-mail text so that the same reader serves metadata
  // replies and whole messages. Entries without a text name and value are left out.
  std::string block;
  const auto pointer = nlohmann::json::json_pointer("/payload/headers");
  if (reply.contains(pointer) && reply.at(pointer).is_array()) {
    for (const auto& header : reply.at(pointer)) {
      if (!header.is_object()) continue;
      const auto name = header.find("name");
      const auto value = header.find("value");
      if (name == header.end() || value == header.end() || !name->is_string() || !value->is_string()) continue;
      std::string text = value->get<std::string>();
      // A line break inside a value would end the header early and let the remainder read as
      // another header, so both break characters become blanks.
      for (char& c : text) {
        if (c == '\r' || c == '\n') c = ' ';
      }
      block += name->get<std::string>() + ": " + text + "\r\n";
    }
  }
  // The empty line ends the header section; the block has no body after it.
  block += "\r\n";
  auto view = mbox::view_email(block);
  if (!view) return std::nullopt;
  // Gmail sends this number as a string. If it is missing or unreadable, the day can still come
  // from the Date header.
  std::optional<std::int64_t> internal;
  if (const auto date = reply.find("internalDate"); date != reply.end() && date->is_string())
    internal = whole_number(date->get_ref<const std::string&>());
  std::optional<std::uint64_t> size;
  if (const auto estimate = reply.find("sizeEstimate"); estimate != reply.end()) {
    // The JSON library keeps unsigned and signed integers apart, so both are handled; a negative
    // estimate leaves the size unknown.
    if (estimate->is_number_unsigned()) {
      size = estimate->get<std::uint64_t>();
    } else if (estimate->is_number_integer() && estimate->get<std::int64_t>() >= 0) {
      size = static_cast<std::uint64_t>(estimate->get<std::int64_t>());
    }
  }
  return place(*view, id, internal, size);
}

// The words a and b become "a" "b" when all are wanted, and the same inside braces for any of
// them. A quote inside a word would close the phrase early, hence the blank. Without words the
// result is empty, or an empty pair of braces.
std::string gmail_terms(const pemrik_core::live::Terms& terms) {
  std::string joined;
  for (const auto& word : terms.words) {
    std::string quoted = word;
    for (char& c : quoted) {
      if (c == '"') c = ' ';
    }
    if (!joined.empty()) joined += ' ';
    joined += '"' + quoted + '"';
  }
  if (terms.form == pemrik_core::live::Terms::Form::Any) return "{" + joined + "}";
  return joined;
}

}  // namespace pemrik_sync::live::google
