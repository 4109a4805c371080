#include "pemrik_core/activity.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/json_text.hpp"
#include "pemrik_core/strict_json.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <unordered_set>

namespace pemrik_core::activity {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

constexpr __int128 kNanos = 1'000'000'000;
constexpr __int128 kWeekNanos = __int128(604'800) * kNanos;

// The log below the drive's root.
constexpr const char* kLogInside = ".pemrik/activity.jsonl";

std::string log_text_path(const Drive& drive) {
  std::string file = drive.program_folder().native();
  file += "/activity.jsonl";
  return file;
}

std::filesystem::path log_file(const Drive& drive) { return std::filesystem::path(log_text_path(drive)); }

std::string_view actor_word(Actor actor) { return actor == Actor::Ai ? "ai" : "you"; }

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::optional<Event> event_from(const json& value) {
  if (!value.is_object()) return std::nullopt;
  Event event;
  auto text_field = [&](const char* key, std::string& out) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text_field("at", event.at) || !text_field("client", event.client) || !text_field("tool", event.tool) ||
      !text_field("detail", event.detail))
    return std::nullopt;
  if (auto it = value.find("actor"); it != value.end()) {
    if (!it->is_string()) return std::nullopt;
    const auto word = it->get<std::string>();
    if (word == "ai") event.actor = Actor::Ai;
    else if (word == "you") event.actor = Actor::You;
    else return std::nullopt;
  }
  if (auto it = value.find("paths"); it != value.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& path : *it) {
      if (!path.is_string()) return std::nullopt;
      event.paths.push_back(path.get<std::string>());
    }
  }
  if (auto it = value.find("error"); it != value.end()) {
    if (it->is_null()) {
    } else if (it->is_string()) {
      event.error = it->get<std::string>();
    } else {
      return std::nullopt;
    }
  }
  return event;
}

// Writes `value` in `width` decimal digits, zero-padded, ending just before `end`.
void put_digits(char* end, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

bool plain_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Text that may hold bytes that are not UTF-8, mended in place; most is plain ASCII.
void mend(std::string& text) {
  if (!plain_ascii(text)) text = unicode::valid_utf8(text);
}

__int128 now_nanos() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

}  // namespace

std::string now_text() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The local time of this thread's last second is kept while the time zone setting is the
  // same text: calls made within one second share it.
  thread_local time_t known_second = 0;
  thread_local const char* known_zone = nullptr;
  thread_local std::tm known_local{};
  thread_local bool known = false;
  const char* zone = std::getenv("TZ");
  if (!known || known_second != now.tv_sec || known_zone != zone) {
    ::localtime_r(&now.tv_sec, &known_local);
    known_second = now.tv_sec;
    known_zone = zone;
    known = true;
  }
  const std::tm& local = known_local;
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  const long year = local.tm_year + 1900L;
  if (year < 0 || year > 9999 || minutes / 60 > 99)
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}{}{:02}:{:02}", year, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec,
                       offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  // "2025-03-14T09:26:53.589793238+01:00", written digit by digit: one is made for every call.
  std::string text = "0000-00-00T00:00:00.000000000+00:00";
  char* at = text.data();
  put_digits(at + 4, static_cast<std::uint64_t>(year), 4);
  put_digits(at + 7, static_cast<std::uint64_t>(local.tm_mon + 1), 2);
  put_digits(at + 10, static_cast<std::uint64_t>(local.tm_mday), 2);
  put_digits(at + 13, static_cast<std::uint64_t>(local.tm_hour), 2);
  put_digits(at + 16, static_cast<std::uint64_t>(local.tm_min), 2);
  put_digits(at + 19, static_cast<std::uint64_t>(local.tm_sec), 2);
  put_digits(at + 29, static_cast<std::uint64_t>(now.tv_nsec), 9);
  at[29] = offset < 0 ? '-' : '+';
  put_digits(at + 32, static_cast<std::uint64_t>(minutes / 60), 2);
  put_digits(at + 35, static_cast<std::uint64_t>(minutes % 60), 2);
  return text;
}

std::optional<__int128> parse_rfc3339(std::string_view s) {
  const auto digits = [&](std::size_t at, std::size_t count) { return calendar::digits_at(s, at, count); };
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' ||
      s[16] != ':')
    return std::nullopt;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (*month < 1 || *month > 12 || *day < 1) return std::nullopt;
  const int month_days = kMonthDays[*month - 1] + (*month == 2 && leap(*year) ? 1 : 0);
  if (*day > month_days || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  std::size_t at = 19;
  __int128 fraction = 0;
  if (at < s.size() && s[at] == '.') {
    ++at;
    const std::size_t start = at;
    int kept = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      if (kept < 9) {
        fraction = fraction * 10 + (s[at] - '0');
        ++kept;
      }
      ++at;
    }
    if (at == start) return std::nullopt;
    for (; kept < 9; ++kept) fraction *= 10;
  }
  if (at >= s.size()) return std::nullopt;
  std::int64_t offset_seconds = 0;
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    const auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset_seconds = (*oh * 3600 + *om * 60) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  const std::int64_t days = calendar::days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  const std::int64_t seconds = days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_seconds;
  return __int128(seconds) * kNanos + fraction;
}

Event Event::make(std::string client, std::string tool, std::string detail) {
  Event event;
  event.at = now_text();
  event.actor = Actor::Ai;
  event.client = std::move(client);
  event.tool = std::move(tool);
  event.detail = std::move(detail);
  return event;
}

Event Event::owner(std::string action, std::string detail, const std::vector<VPath>& paths) {
  Event event;
  event.at = now_text();
  event.actor = Actor::You;
  event.tool = std::move(action);
  event.detail = std::move(detail);
  for (const auto& path : paths) event.paths.push_back(path.str());
  return event;
}

std::optional<Filter> filter_from(std::string_view word) {
  if (word == "all") return Filter::All;
  if (word == "ai") return Filter::Ai;
  if (word == "you") return Filter::You;
  return std::nullopt;
}

ordered_json to_json(const Event& event) {
  ordered_json out;
  out["at"] = event.at;
  out["actor"] = actor_word(event.actor);
  out["client"] = event.client;
  out["tool"] = event.tool;
  out["detail"] = event.detail;
  out["paths"] = event.paths;
  if (event.error) out["error"] = *event.error;
  return out;
}

ordered_json to_json(const Summary& summary) {
  ordered_json out;
  out["client"] = summary.client;
  out["requests"] = summary.requests;
  out["files_shared"] = summary.files_shared;
  return out;
}

namespace {

// `put_line` for an entry whose every text is plain: measured, then copied in one go.
void put_plain_line(const Event& event, std::string& out) {
  using namespace std::string_view_literals;
  const std::string_view actor = actor_word(event.actor);
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"{\"at\":\""sv, event.at},           {"\",\"actor\":\""sv, actor},      {"\",\"client\":\""sv, event.client},
      {"\",\"tool\":\""sv, event.tool},     {"\",\"detail\":\""sv, event.detail}};
  constexpr std::string_view kPaths = "\",\"paths\":[";
  constexpr std::string_view kError = ",\"error\":\"";
  std::size_t size = kPaths.size() + 2;  // and "]}"
  for (const auto& [key, text] : fields) size += key.size() + text.size();
  for (const auto& path : event.paths) size += path.size() + 3;
  if (event.error) size += kError.size() + event.error->size() + 1;
  out.reserve(size + 1);  // room for the line feed
  out.resize_and_overwrite(size, [&](char* start, std::size_t) {
    char* at = start;
    const auto put = [&](std::string_view text) {
      std::memcpy(at, text.data(), text.size());
      at += text.size();
    };
    for (const auto& [key, text] : fields) {
      put(key);
      put(text);
    }
    put(kPaths);
    for (std::size_t i = 0; i < event.paths.size(); ++i) {
      if (i > 0) *at++ = ',';
      *at++ = '"';
      put(event.paths[i]);
      *at++ = '"';
    }
    *at++ = ']';
    if (event.error) {
      put(kError);
      put(*event.error);
      *at++ = '"';
    }
    *at++ = '}';
    return static_cast<std::size_t>(at - start);
  });
}

// The entry's line built directly (one is written for every tool call), byte for byte as
// `to_json` dumps it, with room for a line feed after it; false when some text is not UTF-8.
bool put_line(const Event& event, std::string& out) {
  const auto plain = [](std::string_view text) { return json_text::is_plain(text); };
  const bool all_plain = plain(event.at) && plain(event.client) && plain(event.tool) && plain(event.detail) &&
                         std::ranges::all_of(event.paths, plain) && (!event.error || plain(*event.error));
  if (all_plain) {
    put_plain_line(event, out);
    return true;
  }
  bool valid = true;
  const auto put = [&](std::string& out, std::string_view text) {
    valid = valid && json_text::append_string(out, text);
  };
  std::size_t size = 80 + event.at.size() + event.client.size() + event.tool.size() + event.detail.size();
  for (const auto& path : event.paths) size += path.size() + 3;
  if (event.error) size += event.error->size() + 10;
  out.reserve(size);
  out += "{\"at\":";
  put(out, event.at);
  out += ",\"actor\":";
  put(out, actor_word(event.actor));
  out += ",\"client\":";
  put(out, event.client);
  out += ",\"tool\":";
  put(out, event.tool);
  out += ",\"detail\":";
  put(out, event.detail);
  out += ",\"paths\":[";
  for (std::size_t i = 0; i < event.paths.size(); ++i) {
    if (i > 0) out += ',';
    put(out, event.paths[i]);
  }
  out += ']';
  if (event.error) {
    out += ",\"error\":";
    put(out, *event.error);
  }
  out += '}';
  return valid;
}

}  // namespace

std::string to_line(const Event& event) {
  // Text that is not UTF-8 goes through the JSON library, which mends it as it writes.
  std::string out;
  if (!put_line(event, out)) return to_json(event).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  return out;
}

Status record(const Drive& drive, Event event) {
  // Each path once, in first-seen order, at most kMaxPaths of them.
  if (event.paths.size() > 1) {
    std::vector<std::size_t> kept;
    std::unordered_set<std::string_view> seen;
    for (std::size_t i = 0; i < event.paths.size() && kept.size() < kMaxPaths; ++i)
      if (seen.insert(event.paths[i]).second) kept.push_back(i);
    std::vector<std::string> paths;
    paths.reserve(kept.size());
    for (const std::size_t i : kept) paths.push_back(std::move(event.paths[i]));
    event.paths = std::move(paths);
  }
  // Outside text (file names from exports, patterns from AI apps) may not be UTF-8; the
  // entry keeps it with U+FFFD for each bad sequence rather than being lost. Writing the line
  // finds whether any is not, so the usual entry is looked at once.
  std::string line;
  if (!put_line(event, line)) {
    mend(event.at);
    mend(event.client);
    mend(event.tool);
    mend(event.detail);
    for (auto& path : event.paths) mend(path);
    if (event.error) mend(*event.error);
    line = to_line(event);
  }
  line += '\n';
  // The log of an open drive is there already; only a missing one needs the drive checked,
  // so that a drive that went away (locked or unplugged) gets no new log. During a call the
  // log is opened from the drive's folder the call holds.
  const int held = files::HeldRoot::descriptor_of(drive.root());
  auto appended = held >= 0 ? files::append_existing_at(held, kLogInside, line)
                            : files::append_existing_at(AT_FDCWD, log_text_path(drive).c_str(), line);
  if (!appended) return fail(appended.error());
  if (*appended || !drive.is_open()) return {};
  return files::append(log_file(drive), line, files::Privacy::Private);
}

std::optional<Event> from_line(std::string_view line) {
  if (line.empty()) return std::nullopt;
  auto value = strict_json::parse(line);
  if (!value) return std::nullopt;
  return event_from(*value);
}

std::optional<Head> head_of(std::string_view line) {
  // `{"at":"…","actor":"ai"` or `…"you"`: the layout every entry is written in. A time with an
  // escape in it is left to the full reader; keys never repeat in an entry that reads, so
  // the first "at" and "actor" are the entry's.
  constexpr std::string_view kStart = "{\"at\":\"";
  if (!line.starts_with(kStart)) return std::nullopt;
  const std::size_t end = line.find('"', kStart.size());
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view at = line.substr(kStart.size(), end - kStart.size());
  if (at.find('\\') != std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(end + 1);
  if (rest.starts_with(",\"actor\":\"ai\"")) return Head{at, Actor::Ai};
  if (rest.starts_with(",\"actor\":\"you\"")) return Head{at, Actor::You};
  return std::nullopt;
}

namespace {

// The whole log, checked to be UTF-8; none when there is no log yet.
Result<std::optional<std::string>> log_text(const Drive& drive) {
  if (!drive.is_open()) return fail(error::Closed{});
  auto text = files::read_whole(log_file(drive));
  if (!text) return fail(text.error());
  if (*text && !unicode::is_valid_utf8(**text)) return fail(Error::io("the activity log is not valid UTF-8"));
  return text;
}

// Calls `take` with each line of the log, without its line feed (and without the carriage
// return of a line that ends in both).
template <typename Take>
void for_each_line(std::string_view all, Take&& take) {
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = all.size();
    std::string_view line(all.data() + start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    take(line);
    start = end + 1;
  }
}

}  // namespace

Result<std::vector<Event>> read(const Drive& drive) {
  auto text = log_text(drive);
  if (!text) return fail(text.error());
  std::vector<Event> events;
  if (!*text) return events;
  for_each_line(**text, [&](std::string_view line) {
    if (auto event = from_line(line)) events.push_back(std::move(*event));
  });
  return events;
}

Result<std::vector<Event>> newest(const Drive& drive, std::size_t limit) {
  if (!drive.is_open()) return fail(error::Closed{});
  std::vector<Event> found;
  if (limit == 0) return found;
  std::FILE* file = std::fopen(log_file(drive).c_str(), "rb");
  if (!file) {
    if (errno == ENOENT) return found;
    return fail(Error::from_errno(errno));
  }
  struct Close {
    std::FILE* file;
    ~Close() { std::fclose(file); }
  } close{file};
  if (std::fseek(file, 0, SEEK_END) != 0) return fail(Error::from_errno(errno));
  long end = std::ftell(file);
  if (end < 0) return fail(Error::from_errno(errno));
  constexpr long kChunk = 1 << 16;
  std::string pending;  // the start of a line whose beginning lies further back
  auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto event = from_line(line)) found.push_back(std::move(*event));
  };
  while (end > 0 && found.size() < limit) {
    const long start = std::max(0L, end - kChunk);
    std::string chunk(static_cast<std::size_t>(end - start), '\0');
    if (std::fseek(file, start, SEEK_SET) != 0 || std::fread(chunk.data(), 1, chunk.size(), file) != chunk.size())
      return fail(Error::from_errno(errno ? errno : EIO));
    chunk += pending;
    std::size_t stop = chunk.size();
    for (std::size_t at = chunk.rfind('\n', stop == 0 ? 0 : stop - 1); at != std::string::npos && found.size() < limit;
         at = at == 0 ? std::string::npos : chunk.rfind('\n', at - 1)) {
      take(std::string_view(chunk).substr(at + 1, stop - at - 1));
      stop = at;
    }
    pending = chunk.substr(0, stop);
    end = start;
  }
  if (end == 0 && found.size() < limit) take(pending);
  std::reverse(found.begin(), found.end());
  return found;
}

Result<std::vector<Event>> recent(const Drive& drive, const std::optional<std::string>& client,
                                  std::size_t limit) {
  auto events = read(drive);
  if (!events) return fail(events.error());
  std::vector<Event> kept;
  for (auto& event : *events) {
    if (client && (event.actor != Actor::Ai || event.client != *client)) continue;
    kept.push_back(std::move(event));
  }
  if (kept.size() > limit) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(limit));
  return kept;
}

Result<Page> recent_filtered(const Drive& drive, Filter filter, const std::optional<std::string>& before,
                             std::size_t limit) {
  std::optional<__int128> cursor;
  if (before) {
    cursor = parse_rfc3339(*before);
    if (!cursor) return fail(error::Config{"Choose a valid activity date."});
  }
  const __int128 now = now_nanos();
  const __int128 window_start = now - kWeekNanos;
  auto text = log_text(drive);
  if (!text) return fail(text.error());
  Page page;
  if (!*text) return page;

  static const std::set<std::string_view> kReadingTools = {"ls", "cat", "grep", "find", "stat", "tally",
                                                           "get_original"};
  struct Counted {
    std::uint64_t requests = 0;
    std::set<std::string> shared;
  };
  std::map<std::string, Counted> counts;
  // Every line that may be on a page, by time and place in the log. Most lines are only
  // looked at through their head: a line is read whole when it counts in the summary or
  // when the page reaches it.
  struct Candidate {
    __int128 at;
    std::size_t order;
    std::string_view line;
  };
  std::vector<Candidate> kept;
  std::size_t order = 0;
  for_each_line(**text, [&](std::string_view line) {
    const std::size_t place = order++;
    std::optional<Event> event;
    Head head;
    if (auto quick = head_of(line)) {
      head = *quick;
    } else {
      event = from_line(line);
      if (!event) return;
      head = Head{event->at, event->actor};
    }
    const bool admitted = filter == Filter::All || (filter == Filter::Ai && head.actor == Actor::Ai) ||
                          (filter == Filter::You && head.actor == Actor::You);
    if (!admitted && head.actor != Actor::Ai) return;
    const auto at = parse_rfc3339(head.at);
    if (!at) return;
    if (head.actor == Actor::Ai && window_start <= *at && *at <= now) {
      if (!event) event = from_line(line);
      if (!event) return;
      auto& counted = counts[event->client];
      ++counted.requests;
      if (!event->error && kReadingTools.contains(event->tool))
        counted.shared.insert(event->paths.begin(), event->paths.end());
    }
    if (admitted && (!cursor || *at < *cursor)) kept.push_back(Candidate{*at, place, line});
  });

  // Newest first; of entries with one time, the one written last first. A heap gives the
  // page without sorting the whole log; lines that don't read as entries are passed over.
  const auto older = [](const Candidate& a, const Candidate& b) {
    return a.at < b.at || (a.at == b.at && a.order < b.order);
  };
  std::make_heap(kept.begin(), kept.end(), older);
  auto rest = kept.end();
  const auto next = [&]() -> std::optional<std::pair<__int128, Event>> {
    while (rest != kept.begin()) {
      std::pop_heap(kept.begin(), rest, older);
      --rest;
      if (auto event = from_line(rest->line)) return std::pair{rest->at, std::move(*event)};
    }
    return std::nullopt;
  };
  // A page never splits entries of one instant, so it may run past its size.
  const std::size_t size = std::clamp<std::size_t>(limit, 1, 200);
  __int128 last = 0;
  while (auto entry = next()) {
    if (page.events.size() >= size && entry->first != last) {
      page.before = page.events.back().at;
      break;
    }
    last = entry->first;
    page.events.push_back(std::move(entry->second));
  }
  for (auto& [client, counted] : counts)
    page.summary.push_back(Summary{client, counted.requests, counted.shared.size()});
  return page;
}

}  // namespace pemrik_core::activity
