/*
 * Keeps dated one-line entries in a JSON state file per month and renders each changed month as a
 * Markdown document. The add methods only collect requests in memory; Ledger::write reads the
 * stored months under a lock, applies the requests to them and writes the results back. Within
 * write the order matters: files under older names are taken over first, then replacements,
 * conditional entries, the merge and relocation follow, and each step sees the outcome of those
 * before it. Store caches the months it reads, so all steps work on the same copy.
 */
#include "pemrik_core/ingest/read/ledger.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/disk.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/json_text.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::ledger {
namespace {

// The zero-padded year and month make the text order of keys equal to date order, and give the
// fixed width of 7 that month_in expects.
std::string month_key(int year, unsigned month) { return fmt::format("{:04}-{:02}", year, month); }

std::string older_prefix(std::string_view name) {
  return "ledger " + naming::sanitize(name, 150) + " ";
}

// The month key inside a state file name after the prefix: 12 characters ending in ".json"
// with a hyphen fifth.
std::optional<std::string> month_in(std::string_view file, std::string_view prefix) {
  // The 12 characters are 7 for a key such as "2024-05" and 5 for ".json". Because the length is
  // exact, a file name can match only one of several different prefixes, and a ledger whose name
  // extends another's is not mistaken for it.
  if (file.size() != prefix.size() + 12 || !file.starts_with(prefix)) return std::nullopt;
  const auto rest = file.substr(prefix.size());
  if (!rest.ends_with(".json") || rest[4] != '-') return std::nullopt;
  return std::string(rest.substr(0, 7));
}

// The names in the state folder that are valid text; none when it cannot be listed.
std::vector<std::string> state_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error code ends the loop instead of throwing, so an error part way through keeps the names
  // found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto name = it->path().filename().string();
    if (name == unicode::valid_utf8(name)) names.push_back(std::move(name));
  }
  return names;
}

// Holds the months read during one write. `cache` holds the parsed entries, which the steps of
// write change in place, while `texts` keeps the file's text as it was read, so that the final
// comparison still sees what is on disk.
struct Store {
  const Drive& drive;
  fs::path folder;
  std::string prefix;
  std::map<std::string, Month> cache;
  std::map<std::string, std::optional<std::string>> texts;  // as read, absent when missing

  fs::path file(const std::string& month) const { return folder / (prefix + month + ".json"); }

  // A missing file gives an empty month, but a damaged one is an error, so write stops rather than
  // overwriting entries it could not read. The pointer stays valid while other months are loaded,
  // because map nodes do not move.
  Result<Month*> stored(const std::string& month) {
    if (auto hit = cache.find(month); hit != cache.end()) return &hit->second;
    const auto path = file(month);
    auto text = state::read_state(path);
    if (!text) return fail(text.error());
    Month entries;
    if (*text) {
      auto parsed = parse_month(**text);
      if (!parsed) return fail(state::damaged_state(path, parsed.error()));
      entries = std::move(*parsed);
    }
    texts[month] = std::move(*text);
    return &cache.emplace(month, std::move(entries)).first->second;
  }
};

bool has_match(const Month& month, std::string_view prefix) { return !starting_with(month, prefix).empty(); }

}  // namespace

std::string file_prefix(std::string_view name) {
  // Sanitizing and cutting to 60 can make different names look alike; the hash of the full name
  // keeps their state files apart.
  return fmt::format("ledger {} {:016x} ", naming::sanitize(name, 60), hash::fnv1a(name));
}

// Uses the month on the local calendar, so an entry shortly after local midnight on the first goes
// with the new month even where UTC is still in the old one. UTC serves when no local time can be
// worked out.
std::string month_of(std::chrono::sys_seconds at) {
  const auto seconds = at.time_since_epoch().count();
  if (auto local = calendar::local_time(seconds)) return month_key(local->year, local->month);
  const std::chrono::year_month_day utc{std::chrono::floor<std::chrono::days>(at)};
  return month_key(static_cast<int>(utc.year()), static_cast<unsigned>(utc.month()));
}

std::vector<std::string> starting_with(const Month& month, std::string_view prefix) {
  std::vector<std::string> keys;
  // A prefix ending in ASCII punctuation matches one level of keys: "a|" finds "a|b" but not
  // "a|b|c", where the mark appears again. Any other prefix matches whatever follows, and an empty
  // one matches every key.
  const bool one_level = !prefix.empty() && static_cast<unsigned char>(prefix.back()) < 0x80 &&
                         std::ispunct(static_cast<unsigned char>(prefix.back()));
  // Keys are sorted, so those sharing the prefix stand together and the first mismatch ends the
  // search.
  for (auto it = month.lower_bound(std::string(prefix)); it != month.end(); ++it) {
    if (!std::string_view(it->first).starts_with(prefix)) break;
    if (one_level && std::string_view(it->first).substr(prefix.size()).find(prefix.back()) != std::string_view::npos)
      continue;
    keys.push_back(it->first);
  }
  return keys;
}

// A second entry with the same key in the same month replaces the first.
void Ledger::add(std::chrono::sys_seconds at, std::string key, std::string line) {
  months[month_of(at)][std::move(key)] = Entry{at.time_since_epoch().count(), std::move(line), false};
}

// Stamps the entry with local midnight, or UTC midnight when that cannot be worked out. The month
// comes from the date itself and not from the stamp, so the fallback cannot shift the entry into a
// neighbouring month.
void Ledger::add_day(std::chrono::year_month_day date, std::string key, std::string line) {
  std::int64_t at = 0;
  if (auto local = calendar::from_local(date, 0, 0, 0)) {
    at = *local;
  } else {
    at = std::chrono::sys_days(date).time_since_epoch().count() * 86400;
  }
  months[month_key(static_cast<int>(date.year()), static_cast<unsigned>(date.month()))][std::move(key)] =
      Entry{at, std::move(line), true};
}

// Only records the request, since whether the key is new depends on the stored months, which write
// reads under its lock. Each prefix is tied to the month of its own time, and just that month is
// searched.
void Ledger::add_if_new(std::chrono::sys_seconds at, std::string key, std::string line,
                        const std::vector<TimedPrefix>& unless) {
  IfNew entry{month_of(at), std::move(key), Entry{at.time_since_epoch().count(), std::move(line), false}, {}};
  for (const auto& [when, prefix] : unless) entry.unless.emplace_back(month_of(when), prefix);
  if_new.push_back(std::move(entry));
}

void Ledger::add_replacing(std::chrono::sys_seconds at, std::string key, std::string line,
                           const std::vector<TimedPrefix>& old) {
  // The key is copied into each replacement before the next line moves it away. write uses that
  // copy to spare the new entry when it matches the old prefix itself.
  for (const auto& [when, prefix] : old) replaces.push_back(Replaces{month_of(when), prefix, key});
  add(at, std::move(key), std::move(line));
}

namespace {

}  // namespace

// Written by hand rather than through a JSON tree: a ledger's months are rewritten on every
// import, and a calendar's hold hundreds of thousands of entries.
std::string month_json(const Month& month) {
  std::string out = "{";
  // An estimate that avoids repeated growth; escaped characters can take more, and the string then
  // simply grows.
  std::size_t size = 2;
  for (const auto& [key, entry] : month) size += key.size() + entry.line.size() + 48;
  out.reserve(size);
  for (const auto& [key, entry] : month) {
    if (out.size() > 1) out += ',';
    json_text::append_mended_string(out, key);
    out += ":{\"at\":";
    fmt::format_to(std::back_inserter(out), "{}", entry.at);
    out += ",\"line\":";
    json_text::append_mended_string(out, entry.line);
    // Written only when true, and parse_month takes a missing flag as false. Entries come out in
    // key order, so equal months give identical text, which write relies on to leave unchanged
    // files alone.
    if (entry.day) out += ",\"day\":true";
    out += '}';
  }
  out += '}';
  return out;
}

std::expected<Month, std::string> parse_month(std::string_view text) {
  // The parser is reused by later calls on the same thread, and the views it hands out point into
  // its buffers, so keys and lines are copied into strings before returning.
  thread_local simdjson::dom::parser parser;
  const simdjson::padded_string padded(text);
  simdjson::dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::unexpected<std::string>("not JSON");
  simdjson::dom::object object;
  if (root.get(object) != simdjson::SUCCESS) return std::unexpected<std::string>("not a JSON object");
  Month month;
  for (const auto field : object) {
    std::optional<simdjson::dom::element> at, line, day;
    simdjson::dom::object parts;
    simdjson::dom::array list;
    if (field.value.get(parts) == simdjson::SUCCESS) {
      // A repeated member counts as written last, as the JSON tree reads it.
      for (const auto part : parts) {
        if (part.key == "at") at = part.value;
        else if (part.key == "line") line = part.value;
        else if (part.key == "day") day = part.value;
      }
    } else if (field.value.get(list) == simdjson::SUCCESS && (list.size() == 2 || list.size() == 3)) {
      // Entries may also be stored as arrays, [at, line] or [at, line, day]. The size was checked
      // in the condition above, which is what makes the unchecked access valid.
      at = list.at(0).value_unsafe();
      line = list.at(1).value_unsafe();
      if (list.size() == 3) day = list.at(2).value_unsafe();
    }
    std::int64_t seconds = 0;
    std::string_view words;
    bool whole_day = false;
    // One malformed entry rejects the whole month. Skipping it instead would lose it for good,
    // because write puts the parsed month back in place of the file.
    if (!at || !line || at->get(seconds) != simdjson::SUCCESS ||
        line->get(words) != simdjson::SUCCESS || (day && day->get(whole_day) != simdjson::SUCCESS))
      return std::unexpected<std::string>(fmt::format("the entry {} is not an entry", error::quote(field.key)));
    month.insert_or_assign(std::string(field.key), Entry{seconds, std::string(words), whole_day});
  }
  return month;
}

// Orders entries by time, with whole-day entries ahead of timed ones at the same second and the
// text deciding after that. The keys do not appear in the output.
std::string month_body(const Month& month) {
  std::vector<const Entry*> order;
  order.reserve(month.size());
  for (const auto& [key, entry] : month) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
    if (a->at != b->at) return a->at < b->at;
    if (a->day != b->day) return a->day;
    return a->line < b->line;
  });
  std::string body;
  std::size_t size = 0;
  // The 12 bytes are what a timed entry adds to its line: 2 for the list mark, 5 for the time, 4
  // for the dot with its spaces and 1 for the line break. Headings are not counted.
  for (const auto* entry : order) size += entry->line.size() + 12;
  body.reserve(size);
  std::string previous;
  std::optional<std::tuple<int, unsigned, unsigned>> previous_day;
  for (const auto* entry : order) {
    const auto local = calendar::local_time(entry->at);
    // An entry whose local time cannot be worked out has no heading to stand under, so it is left
    // out of the document but stays in the state file.
    if (!local) continue;
    // A day's heading is worked out once, when the day changes.
    const std::tuple<int, unsigned, unsigned> day{local->year, local->month, local->day};
    if (day != previous_day) {
      previous_day = day;
      auto heading = fmt::format("{} {} {}", calendar::weekday_name(local->weekday), local->day, calendar::month_name(local->month));
      if (heading != previous) {
        if (!previous.empty()) body += '\n';
        body += "## ";
        body += heading;
        body += "\n\n";
        previous = std::move(heading);
      }
    }
    if (entry->day) {
      body += "- ";
      body += entry->line;
      body += '\n';
    } else {
      fmt::format_to(std::back_inserter(body), "- {:02}:{:02} \u00b7 {}\n", local->hour, local->minute, entry->line);
    }
  }
  return body;
}

// "2024-05" becomes "May 2024". A year that is not a number counts as 1970, and a missing or
// non-numeric month as January. A numeric month outside 1 to 12, such as "2024-13", gives the key
// back unchanged.
std::string month_title(std::string_view key) {
  const auto hyphen = key.find('-');
  const auto year_part = key.substr(0, hyphen);
  const auto month_part = hyphen == std::string_view::npos ? std::string_view("01") : key.substr(hyphen + 1);
  long long year = 1970;
  if (auto [end, ec] = std::from_chars(year_part.data(), year_part.data() + year_part.size(), year);
      ec != std::errc() || end != year_part.data() + year_part.size())
    year = 1970;
  unsigned long long month = 1;
  if (auto [end, ec] = std::from_chars(month_part.data(), month_part.data() + month_part.size(), month);
      ec != std::errc() || end != month_part.data() + month_part.size())
    month = 1;
  // Checked before the casts below, which could otherwise wrap a huge number into a plausible
  // month or year.
  if (month >= 13 || year < -32767 || year > 32767) return std::string(key);
  const std::chrono::year_month_day first{std::chrono::year(static_cast<int>(year)),
                                          std::chrono::month(static_cast<unsigned>(month)), std::chrono::day(1)};
  if (!first.ok()) return std::string(key);
  return fmt::format("{} {}", calendar::month_name(static_cast<unsigned>(month)), year);
}

// Goes by file names alone, without reading contents or taking the lock, and covers both name
// forms under the current and the older names.
std::set<std::string> Ledger::stored_months(const Drive& drive) const {
  std::vector<std::string> prefixes{file_prefix(name), older_prefix(name)};
  for (const auto& older : older_names) {
    prefixes.push_back(older_prefix(older));
    prefixes.push_back(file_prefix(older));
  }
  std::set<std::string> out;
  for (const auto& file : state_names(drive.state_dir()))
    for (const auto& prefix : prefixes)
      if (auto month = month_in(file, prefix)) out.insert(std::move(*month));
  return out;
}

// Consumes the ledger, since its entries are moved out on the way. The result counts entries whose
// key was not yet stored in their month, not entries whose text changed.
Result<std::uint64_t> Ledger::write(const Drive& drive, const VPath& folder, std::string_view title,
                                    std::string_view service, filing::Report& report) && {
  if (!drive.is_open()) return fail(error::Closed{});
  const auto state_dir = drive.state_dir();
  // The state files of older names and of the older file-name form, taken over below.
  std::vector<std::string> candidates{older_prefix(name)};
  for (const auto& older : older_names) candidates.push_back(older_prefix(older));
  for (const auto& older : older_names) candidates.push_back(file_prefix(older));
  // Nothing to file and nothing to take over touches nothing, not even the lock file: an
  // import that finds nothing leaves the drive as it was.
  if (months.empty() && if_new.empty() && replaces.empty() && !relocate) {
    const auto present = state_names(state_dir);
    const bool older_there = std::any_of(present.begin(), present.end(), [&](const std::string& file) {
      return std::any_of(candidates.begin(), candidates.end(),
                         [&](const std::string& candidate) {
                           return candidate != file_prefix(name) && month_in(file, candidate).has_value();
                         });
    });
    if (!older_there) return 0;
  }
  if (auto made = files::make_folders_beneath(drive.root(), state_dir); !made) return fail(made.error());
  // Held until write returns, so that another run cannot change a month between its reading here
  // and its rewriting below.
  auto lock = files::FileLock::exclusive(drive.root(), state_dir / "ledger.lock");
  if (!lock) return fail(lock.error());

  Store store{drive, state_dir, file_prefix(name), {}, {}};

  std::set<std::string> handled;
  const auto listed = state_names(state_dir);
  for (const auto& candidate : candidates) {
    // The ledger's current prefix is passed over, so its own files are not treated as older ones,
    // and a repeated candidate is handled once.
    if (candidate == store.prefix || !handled.insert(candidate).second) continue;
    for (const auto& file : listed) {
      const auto month = month_in(file, candidate);
      if (!month) continue;
      const auto old_file = state_dir / file;
      const auto own = store.file(*month);
      // Renamed or removed from the drive's root without following links.
      Status moved;
      if (!disk::metadata(drive.disk(), own)) {
        moved = files::rename_beneath(drive.root(), old_file, own);
      } else {
        moved = files::remove_beneath(drive.root(), old_file);
        // The month already has a file under the current name, which wins over the older one. The
        // empty month added here makes the loops below visit it, so its document is filed again
        // from the kept state.
        months.try_emplace(*month);
      }
      if (!moved) return fail(moved.error());
    }
  }

  // Replacements remove stored entries of other keys.
  std::set<std::pair<std::string, std::string>> removed;
  for (const auto& replace : replaces) {
    auto stored = store.stored(replace.month);
    if (!stored) return fail(stored.error());
    // The matching keys are returned as copies, so erasing entries does not disturb the loop. The
    // erasure changes the cached month, and the conditional entries below therefore no longer see
    // what was replaced.
    for (const auto& key : starting_with(**stored, replace.key)) {
      if (key == replace.by) continue;
      (*stored)->erase(key);
      removed.emplace(replace.month, key);
    }
  }

  // Entries filed only when new.
  std::set<std::pair<std::string, std::string>> filed_if_new;
  for (auto& candidate : if_new) {
    bool skip = false;
    // An entry with this key from the current run or from the store takes precedence, so of two
    // conditional entries with the same key and month the first is filed.
    if (auto it = months.find(candidate.month); it != months.end() && it->second.contains(candidate.key)) skip = true;
    if (!skip) {
      auto stored = store.stored(candidate.month);
      if (!stored) return fail(stored.error());
      skip = (*stored)->contains(candidate.key);
    }
    for (const auto& [month, prefix] : candidate.unless) {
      if (skip) break;
      auto stored = store.stored(month);
      if (!stored) return fail(stored.error());
      if (has_match(**stored, prefix)) {
        skip = true;
        break;
      }
      if (auto it = months.find(month); it != months.end()) {
        for (const auto& key : starting_with(it->second, prefix)) {
          // Entries filed by this same loop do not count as a match, so conditional entries that
          // share a prefix do not shut each other out.
          if (!filed_if_new.contains({month, key})) {
            skip = true;
            break;
          }
        }
      }
    }
    if (skip) continue;
    months[candidate.month][candidate.key] = candidate.entry;
    filed_if_new.emplace(candidate.month, candidate.key);
  }

  // Where each key filed in this run goes, for moving keys out of other months; the views
  // point into `months`, whose keys stay in place below (only entries move out).
  std::unordered_map<std::string_view, std::string_view> month_of_key;
  if (relocate) {
    std::size_t keys = 0;
    for (const auto& [month, entries] : months) keys += entries.size();
    month_of_key.reserve(keys);
    for (const auto& [month, entries] : months)
      for (const auto& [key, entry] : entries) month_of_key[key] = month;
  }

  std::uint64_t fresh = 0;
  std::map<std::string, Month> queued;
  for (auto& [month, entries] : months) {
    auto stored = store.stored(month);
    if (!stored) return fail(stored.error());
    // The stored month is taken over: below, a month in `queued` is never read from the store again.
    Month merged = std::move(**stored);
    for (auto& [key, entry] : entries) {
      // A key that a replacement removed and this run files again was stored before, so it is not
      // counted as new.
      if (!merged.contains(key) && !removed.contains({month, key})) ++fresh;
      merged[key] = std::move(entry);
    }
    queued[month] = std::move(merged);
  }
  // Months that lost entries but received none must be written too. Their changed copy is in the
  // cache, because the replacement step loaded it; months already queued are skipped, as their
  // cached copy has been moved from.
  for (const auto& [month, key] : removed)
    if (!queued.contains(month)) queued[month] = store.cache[month];

  if (relocate) {
    // Listed again because the takeover above may have renamed files. Each stored month drops the
    // keys that this run files under a different month, and one that loses nothing is not queued.
    for (const auto& file : state_names(state_dir)) {
      const auto month = month_in(file, store.prefix);
      if (!month) continue;
      const auto moved_away = [&](const std::string& key) {
        auto it = month_of_key.find(key);
        return it != month_of_key.end() && it->second != *month;
      };
      if (auto it = queued.find(*month); it != queued.end()) {
        std::erase_if(it->second, [&](const auto& item) { return moved_away(item.first); });
        continue;
      }
      auto stored = store.stored(*month);
      if (!stored) return fail(stored.error());
      Month cleaned = **stored;
      if (std::erase_if(cleaned, [&](const auto& item) { return moved_away(item.first); }) != 0)
        queued[*month] = std::move(cleaned);
    }
  }

  // The month states share one flush, made before any of them takes its name.
  files::StagedWrites states;
  for (const auto& [month, entries] : queued) {
    if (!drive.is_open()) return fail(error::Closed{});
    const auto text = month_json(entries);
    // A state file that already holds exactly this is left alone, so a repeated run
    // changes no file at all.
    const auto before = store.texts.find(month);
    filing::Watch::wrote(store.file(month));
    // The comparison uses the text as read, not the cached entries, which earlier steps may have
    // changed. The document below is filed in either case.
    if (before == store.texts.end() || !before->second || *before->second != text) {
      if (auto written = states.write(drive.root(), store.file(month), text); !written) return fail(written.error());
    }
    filing::Mtime last;
    std::int64_t latest = 0;
    bool any = false;
    for (const auto& [key, entry] : entries) {
      // The last entry in the document's order is the latest; at equal times any one will do.
      if (!any || entry.at >= latest) latest = entry.at;
      any = true;
    }
    // A month emptied by replacements or relocation has no latest entry, so the document's time
    // stays unset.
    if (any) last = latest;
    filing::doc::Doc document;
    document.front = {{"service", std::string(service)},
                      {"month", month},
                      {"entries", static_cast<std::uint64_t>(entries.size())}};
    document.title = fmt::format("{} \u2014 {}", title, month_title(month));
    document.body = month_body(entries);
    auto path = vpath::join(folder, month + ".md");
    if (!path) return fail(path.error());
    if (auto put = filing::doc::put_doc(drive, *path, document, last, report); !put) return fail(put.error());
  }
  // Comes after every document, so a failure while filing one returns before the new states are
  // committed, and the next run still compares against the earlier ones.
  if (auto committed = states.commit(); !committed) return fail(committed.error());
  return fresh;
}

}  // namespace pemrik_core::ingest::ledger
