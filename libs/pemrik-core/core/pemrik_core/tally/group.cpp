/*
 * Turns the word a caller groups by into a GroupBy, makes keys from headers, lines, folder names
 * and times, and adds items up in Buckets. A key decides which items fall together and its label
 * is what is shown; an empty list of keys means the item has no group. The key functions keep no
 * state beyond patterns compiled once, so working threads can call them. Buckets::add takes no
 * lock and must be called from one thread at a time.
 */
#include "pemrik_core/tally/group.hpp"

#include "pemrik_core/tally/expression.hpp"
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace pemrik_core::tally {
namespace {

using namespace std::chrono;

// The expression is allocated and never freed, so the references kept by the callers' statics stay
// valid until the process ends.
const Expression& fixed(std::string_view pattern) {
  auto compiled = Expression::compile_fixed(pattern, false);
  if (!compiled) std::abort();  // a fixed pattern of the program
  return *new Expression(std::move(*compiled));
}

// The time is accepted only after a leading "- ", and the bold name must be followed by ":" or " ·
// ", so bold text elsewhere in a line names no sender.
const Expression& sender_pattern() {
  static const Expression& e = fixed("^(?:- (?:\\d{1,2}:\\d{2} \u00B7 )?)?\\*\\*([^*\\n]{1,80}?)\\*\\*(?::| \u00B7 )");
  return e;
}
const Expression& address_pattern() {
  static const Expression& e = fixed("^(.*?)\\s*<([^<>\\s]+@[^<>\\s]+)>\\s*$");
  return e;
}

std::unexpected<Error> refuse(std::string sentence) { return fail(error::Pattern{std::move(sentence)}); }

// `f` must come from a search of this same `s`, since its offsets are applied to it.
std::string_view group_text(std::string_view s, const Found& f) {
  const auto [start, end] = f.group.value_or(std::pair{f.start, f.end});
  return s.substr(start, end - start);
}

// `chars` is a set of single bytes, stripped in any order and number from both ends.
std::string_view trim_chars(std::string_view s, std::string_view chars) {
  const auto first = s.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(chars) - first + 1);
}

}  // namespace

Result<GroupBy> GroupBy::parse(std::string_view word) {
  const std::string w = unicode::lower(unicode::trim(word));
  using K = Kind;
  // These words win over header names: "date" groups by day, and a header of that name can't be
  // reached through this function.
  static const std::array<std::pair<std::string_view, K>, 25> table = {{
      {"sender", K::Sender},   {"speaker", K::Sender}, {"author_of_message", K::Sender},
      {"year", K::Year},       {"years", K::Year},     {"month", K::Month},
      {"months", K::Month},    {"day", K::Day},        {"date", K::Day},
      {"days", K::Day},        {"weekday", K::Weekday}, {"day_of_week", K::Weekday},
      {"hour", K::Hour},       {"time", K::Hour},      {"hour_of_day", K::Hour},
      {"folder", K::Folder},   {"item", K::Folder},    {"service", K::Folder},
      {"account", K::Folder},  {"match", K::Match},    {"capture", K::Match},
      {"entry", K::Entry},     {"entries", K::Entry},  {"line", K::Entry},
      {"each", K::Entry},
  }};
  if (w.empty()) return refuse("say what to group by, e.g. \"from\" or \"month\"");
  for (const auto& [name, kind] : table)
    if (name == w) return GroupBy{kind, {}};
  const auto chars = unicode::code_points(w);
  // A header name may hold letters and digits of any script, "-" and "_": "reply-to" passes,
  // "reply to" is refused.
  const bool word_like = std::all_of(chars.begin(), chars.end(), [](char32_t c) {
    return c == '-' || c == '_' || unicode::is_alphanumeric(c);
  });
  if (!word_like) return refuse("can't group by " + error::quote(w));
  return GroupBy{Kind::Field, w};
}

bool GroupBy::by_date() const {
  return kind == Kind::Year || kind == Kind::Month || kind == Kind::Day || kind == Kind::Weekday || kind == Kind::Hour;
}

std::string GroupBy::name() const {
  switch (kind) {
    case Kind::Sender: return "sender";
    case Kind::Year: return "year";
    case Kind::Month: return "month";
    case Kind::Day: return "day";
    case Kind::Weekday: return "weekday";
    case Kind::Hour: return "hour";
    case Kind::Folder: return "folder";
    case Kind::Match: return "match";
    case Kind::Entry: return "entry";
    case Kind::Field: return field;
  }
  return field;
}

GroupKey normalize(std::string_view input) {
  const std::string_view trimmed = unicode::trim(input);
  // Only a text holding "<" can hold an address; most names are looked at for each line.
  if (trimmed.find('<') == std::string_view::npos) return GroupKey{unicode::lower(trimmed), std::string(trimmed)};
  // The pattern only checks the shape. Since the address can hold no angle bracket and nothing but
  // white space may follow it, the last "<" and ">" are the ones around it. Different display
  // names with one address so share a key.
  if (auto found = address_pattern().find(trimmed); found && found->group) {
    // Group 2 is the address: take it from the text after the last "<".
    const auto open = trimmed.rfind('<');
    const auto close = trimmed.rfind('>');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
      return GroupKey{unicode::lower(trimmed.substr(open + 1, close - open - 1)), std::string(trimmed)};
  }
  return GroupKey{unicode::lower(trimmed), std::string(trimmed)};
}

std::optional<std::string> sender_of(std::string_view line) {
  const auto found = sender_pattern().find(line);
  if (!found || !found->group) return std::nullopt;
  const auto name = unicode::trim(group_text(line, *found));
  // "**Note:** · text" matches with "Note:" captured; such a heading is not taken for a sender.
  if (name.empty() || name.ends_with(':')) return std::nullopt;
  return std::string(name);
}

std::vector<GroupKey> field_keys(const std::map<std::string, nlohmann::json>* headers, std::string_view name) {
  std::vector<GroupKey> keys;
  if (!headers) return keys;
  // The lookup is exact and GroupBy::parse lower-cases the name, so the map's keys must be
  // lower-case for a header to be found.
  const auto found = headers->find(std::string(name));
  if (found == headers->end()) return keys;
  for (const auto& value : walk::header_values(found->second)) keys.push_back(normalize(value));
  // An item counts once per key however often a header repeats it. Sorting by label within a key
  // makes the label kept independent of header order: "Bob", "ana", "Ana" leave "Ana" and "Bob".
  std::stable_sort(keys.begin(), keys.end(),
                   [](const GroupKey& a, const GroupKey& b) { return std::tie(a.key, a.label) < std::tie(b.key, b.label); });
  keys.erase(std::unique(keys.begin(), keys.end(), [](const GroupKey& a, const GroupKey& b) { return a.key == b.key; }),
             keys.end());
  return keys;
}

std::vector<GroupKey> folder_key(const std::vector<std::string>& names, std::size_t index) {
  if (index >= names.size()) return {};
  // Composing to NFC first lets a name written with combining accents share a key with its
  // precomposed form; the label keeps the name as it was.
  return {GroupKey{unicode::lower(vpath::nfc(names[index])), names[index]}};
}

// Keys are zero-padded so that sorting them as text sorts them in time, which render_groups relies
// on. Kinds other than year, month, weekday and hour give the day.
GroupKey date_key(GroupBy::Kind grouping, search::LocalTime at) {
  static constexpr std::array<std::string_view, 7> kDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                            "Friday", "Saturday", "Sunday"};
  // floor rounds towards the past, so the time of day is not negative even before 1970.
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> time{at - day};
  const int y = static_cast<int>(ymd.year());
  const unsigned m = static_cast<unsigned>(ymd.month());
  const unsigned d = static_cast<unsigned>(ymd.day());
  switch (grouping) {
    case GroupBy::Kind::Year: {
      auto k = fmt::format("{:04}", y);
      return {k, k};
    }
    case GroupBy::Kind::Month: {
      auto k = fmt::format("{:04}-{:02}", y, m);
      return {k, k};
    }
    case GroupBy::Kind::Weekday: {
      // ISO numbers Monday 1 to Sunday 7; less one, Monday is key "0" and Sunday "6", so weeks
      // sort from Monday.
      const unsigned wd = weekday{day}.iso_encoding() - 1;
      return {std::to_string(wd), std::string(kDays[wd])};
    }
    case GroupBy::Kind::Hour: {
      const auto h = time.hours().count();
      return {fmt::format("{:02}", h), fmt::format("{:02}:00\u2013{:02}:59", h, h)};
    }
    default: {
      auto k = fmt::format("{:04}-{:02}-{:02}", y, m, d);
      return {k, k};
    }
  }
}

std::vector<GroupKey> match_key(const Expression& pattern, std::string_view line, bool* too_costly) {
  const auto found = pattern.find(line, 0, too_costly);
  if (!found) return {};
  auto captured = unicode::trim(group_text(line, *found));
  // White space is trimmed again because the marks may enclose some: "* Ana *" becomes " Ana " and
  // then "Ana".
  captured = unicode::trim(trim_chars(captured, "*_"));
  if (captured.empty()) return {};
  return {normalize(captured)};
}

// The path in the key keeps equal lines of different files apart, while equal lines of one file on
// the same day share a bucket. "- - Paid" dated 5 March 2024 gets the label "2024-03-05 Paid";
// without a date the label is the text alone.
GroupKey entry_key(const std::string& path_text, const search::When& when, std::string_view line) {
  std::string_view rest = unicode::trim(line);
  while (rest.starts_with("- ")) rest.remove_prefix(2);
  std::string label;
  if (when.at) label = fmt::format("{} ", date_key(GroupBy::Kind::Day, *when.at).key);
  label += rest;
  return GroupKey{path_text + "\x1f" + label, label};
}

// The item enters the totals once, but its full amount goes to the bucket of each key, so with
// several keys the buckets can add up to more than the total. `keys` must hold no key twice, or
// the item counts twice there.
void Buckets::add(std::optional<double> amount, const std::vector<GroupKey>& keys, bool grouped,
                  const disk::WalkItem& file) {
  ++counted;
  if (amount) {
    total += *amount;
    has_total = true;
  }
  if (grouped && keys.empty()) ++without_key;
  const auto when = std::pair{file.metadata.modified_seconds, file.metadata.modified_nanos};
  for (const auto& key : keys) {
    // The index holds positions, which stay right when the list grows and moves its buckets;
    // reordering the list makes them stale, so nothing may be added after that.
    auto [at, fresh] = index.try_emplace(key.key, list.size());
    if (fresh) {
      Bucket made;
      made.label = key.label;
      list.emplace_back(key.key, std::move(made));
    }
    Bucket& bucket = list[at->second].second;
    ++bucket.count;
    if (amount) {
      bucket.amount += *amount;
      bucket.has_amount = true;
    }
    // The example is the most recently modified file; on equal times the one added later wins. The
    // label stays that of the first item.
    if (!bucket.latest || when >= *bucket.latest) {
      bucket.example = file.path;
      bucket.latest = when;
    }
  }
}

}  // namespace pemrik_core::tally
