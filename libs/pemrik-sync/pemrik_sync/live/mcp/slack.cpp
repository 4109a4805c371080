/*
 * Maps folder and file names to Slack channel ids and thread time stamps and back, and fetches
 * messages from the workspace's MCP server on demand. The ids stand at the end of the names, so
 * read and stat can work from a path alone, while list shows just what earlier searches left in
 * seen_. A search passes each answer to walk (JSON) or found_in_text (plain text); both gather
 * Found records through push, and search then remembers them in seen_ and turns them into paths. A
 * read asks for one thread and writes it as Markdown, taking from seen_ the channel's name and the
 * thread's link. lock_ guards seen_ and is held around its use, not while waiting for the server.
 */
#include "pemrik_sync/live/mcp/slack.hpp"

#include "pemrik_core/naming.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>

namespace pemrik_sync::live::mcp::slack {

namespace {

using nlohmann::json;
using pemrik_core::live::LiveDoc;
using pemrik_core::live::LiveEntry;
using pemrik_core::live::LiveHit;
using pemrik_core::live::LiveQuery;
using pemrik_core::live::Names;

constexpr std::size_t kThreadsKept = 1000;

// read returns exactly this text, and list and stat give its length as the file's size, so the
// three stay in step when it is edited.
constexpr std::string_view kAbout =
    "# Your Slack workspace, read live\n"
    "\n"
    "Nothing of Slack is copied to this computer (Slack doesn't allow it): Pemrik asks Slack every time.\n"
    "\n"
    "- grep finds messages: it asks Slack's search, then shows the lines of each thread that match.\n"
    "- ls shows the channels and threads found or read lately (Slack can't list everything at once).\n"
    "- cat reads a thread as Markdown. Folders end with the channel's id, files with the time of the\n"
    "  thread's first message.\n";

// Year 1 to year 9999, the dates "%Y-%m-%d" writes with four digits.
constexpr std::int64_t kEarliest = -62135596800;
// The last second of 31 December 9999, UTC; moment accepts both bounds themselves.
constexpr std::int64_t kLatest = 253402300799;

bool digit(char c) { return c >= '0' && c <= '9'; }

// Gets the id or time stamp back out of a name: "#general C01ABCDEF" gives "C01ABCDEF". Neither
// contains a space, so the last space is the border even when the channel's name has spaces; a
// name without a space is returned whole.
std::string last_piece(std::string_view name) {
  const auto space = name.rfind(' ');
  return std::string(space == std::string_view::npos ? name : name.substr(space + 1));
}

// channel_folder puts its own "#" in front, so a name that arrives as "#general" would otherwise
// show two. A name made only of hashes becomes empty.
std::string without_hashes(std::string text) {
  const auto first = text.find_first_not_of('#');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string utc(std::chrono::sys_seconds when, bool with_time) {
  // floor rounds towards the past, also before 1970, so the time of day below is never negative:
  // one second before the epoch gives 1969-12-31 23:59. Callers pass what moment returned, which
  // keeps the year within four digits.
  const auto days = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date{days};
  std::string out = fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                static_cast<unsigned>(date.day()));
  if (with_time) {
    const std::chrono::hh_mm_ss time{when - days};
    out += fmt::format(" {:02}:{:02} UTC", time.hours().count(), time.minutes().count());
  }
  return out;
}

}  // namespace

std::string_view about_text() { return kAbout; }

bool is_channel_id(std::string_view text) {
  // The length is checked first, so text[0] exists even when the input is empty.
  if (text.size() < 8 || text.size() > 16) return false;
  if (text[0] != 'C' && text[0] != 'D' && text[0] != 'G') return false;
  for (const char c : text)
    if (!((c >= 'A' && c <= 'Z') || digit(c))) return false;
  return true;
}

bool is_timestamp(std::string_view text) {
  // Finds the first dot; a second one fails the digit test below. "1700000000.123456" passes,
  // while "1700000000." and ".5" don't, because both sides need a digit.
  const auto dot = text.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (i != dot && !digit(text[i])) return false;
  return true;
}

std::optional<std::string> ts_of(std::string_view name) {
  if (!name.ends_with(".md")) return std::nullopt;
  // The suffix goes first, since its dot would otherwise spoil the time stamp. From "2023-11-14
  // 1700000000.123456.md" this leaves "1700000000.123456" as the last piece; the date in front is
  // not checked, so the name works without it too.
  name.remove_suffix(3);
  auto last = last_piece(name);
  if (!is_timestamp(last)) return std::nullopt;
  return last;
}

std::optional<std::chrono::sys_seconds> moment(std::string_view ts) {
  // Drops the fraction: "1700000000.999999" and "1700000000.000001" are the same moment. Without a
  // dot the whole text counts as seconds.
  std::string_view whole = ts.substr(0, ts.find('.'));
  bool negative = false;
  // from_chars doesn't accept a leading "+", so the sign is taken off by hand and applied after
  // parsing.
  if (!whole.empty() && (whole[0] == '+' || whole[0] == '-')) {
    negative = whole[0] == '-';
    whole.remove_prefix(1);
  }
  if (whole.empty()) return std::nullopt;
  std::int64_t seconds = 0;
  const auto [end, problem] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
  // Refuses a number too large for 64 bits as well as trailing characters that aren't digits.
  if (problem != std::errc() || end != whole.data() + whole.size()) return std::nullopt;
  if (negative) seconds = -seconds;
  // Outside these years utc could not write a four-digit year, so thread_file then leaves the date
  // out.
  if (seconds < kEarliest || seconds > kLatest) return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(seconds));
}

std::optional<std::string> date_of(std::string_view ts) {
  const auto when = moment(ts);
  if (!when) return std::nullopt;
  return utc(*when, false);
}

std::string channel_folder(std::string_view id, const std::optional<std::string>& name) {
  if (name) {
    // The name is cut before the id is added, so the id is never shortened and last_piece can
    // always recover it. If nothing is left of the name, the folder is the id alone.
    const std::string cut = shorten(pemrik_core::naming::sanitize(*name, 150), 60);
    if (!cut.empty()) return fmt::format("#{} {}", cut, id);
  }
  return std::string(id);
}

std::string thread_file(std::string_view ts) {
  // The time stamp must stay last, right before ".md", because ts_of reads it from there.
  // "1700000000.123456" becomes "2023-11-14 1700000000.123456.md".
  if (const auto date = date_of(ts)) return fmt::format("{} {}.md", *date, ts);
  return fmt::format("{}.md", ts);
}

void push(std::vector<Found>& out, Found found) {
  // Channel and time stamp together identify a thread. The first record keeps its place and its
  // permalink; a later one for the same thread can only supply a channel name that was missing.
  for (auto& held : out) {
    if (held.channel != found.channel || held.ts != found.ts) continue;
    if (!held.channel_name && found.channel_name) held.channel_name = std::move(found.channel_name);
    return;
  }
  out.push_back(std::move(found));
}

void walk(const json& value, std::vector<Found>& out) {
  if (value.is_array()) {
    for (const auto& element : value) walk(element, out);
    return;
  }
  if (!value.is_object()) return;
  std::optional<std::string> channel;
  // "channel_id" takes precedence: when it yields a text that is no channel id, "channel" is not
  // tried instead. Otherwise "channel" may be the id itself or an object with "id" and "name".
  if (const auto written = text_member(value, "channel_id")) {
    if (is_channel_id(*written)) channel = written;
  } else if (const auto found = value.find("channel"); found != value.end()) {
    if (found->is_string() && is_channel_id(found->get_ref<const std::string&>())) {
      channel = found->get<std::string>();
    } else if (found->is_object()) {
      if (const auto id = text_member(*found, "id"); id && is_channel_id(*id)) channel = id;
    }
  }
  std::optional<std::string> channel_name = text_member(value, "channel_name");
  if (!channel_name)
    if (const auto found = value.find("channel"); found != value.end() && found->is_object())
      channel_name = text_member(*found, "name");
  if (channel_name) channel_name = without_hashes(*channel_name);
  std::optional<std::string> ts;
  // The order matters: a reply with thread_ts "1700000000.000100" and ts "1700000500.000200" is
  // filed under the first, its thread. The first key that holds a string decides, so a malformed
  // thread_ts leaves the object without a time stamp and it is not recorded.
  for (const char* key : {"thread_ts", "ts", "message_ts"}) {
    const auto found = value.find(key);
    if (found == value.end() || !found->is_string()) continue;
    const auto& text = found->get_ref<const std::string&>();
    if (!blank(text) && is_timestamp(text)) ts = text;
    break;
  }
  if (channel && ts) push(out, Found{*channel, *ts, channel_name, text_member(value, "permalink")});
  // Descends whether or not this object was a message, so messages wrapped in other objects are
  // found at any depth.
  for (const auto& [key, member] : value.items()) walk(member, out);
}

std::vector<Found> found_in_text(std::string_view text) {
  std::vector<Found> out;
  constexpr std::string_view kArchives = "/archives/";
  constexpr std::string_view kEnds = " \t\r\n\f\v\"')>]`|";
  std::size_t at = 0;
  while ((at = text.find(kArchives, at)) != std::string_view::npos) {
    const std::size_t occurrence = at;
    // Moves past this match before any check, so each `continue` below goes on to the next address
    // instead of finding the same one again.
    at += kArchives.size();
    std::size_t end = at;
    while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
    const std::string channel(text.substr(at, end - at));
    if (!text.substr(end).starts_with("/p")) continue;
    std::size_t digits_end = end + 2;
    while (digits_end < text.size() && digit(text[digits_end])) ++digits_end;
    const std::string digits(text.substr(end + 2, digits_end - end - 2));
    // The last six digits are the fraction, so more than ten digits are required to leave at least
    // five for the seconds.
    if (!is_channel_id(channel) || digits.size() <= 10) continue;
    // Puts back the dot that the address leaves out: "p1700000000123456" becomes
    // "1700000000.123456".
    std::string ts = digits.substr(0, digits.size() - 6) + "." + digits.substr(digits.size() - 6);
    std::optional<std::string> address;
    const std::size_t start = text.rfind("https://", occurrence);
    if (start != std::string_view::npos &&
        text.substr(start, occurrence - start).find_first_of(" \t\r\n\f\v") == std::string_view::npos) {
      // Quotes, brackets, backticks and "|" end the address too, so Markdown links and
      // "<address|label>" forms don't drag their punctuation along.
      std::size_t stop = text.find_first_of(kEnds, occurrence);
      if (stop == std::string_view::npos) stop = text.size();
      address = std::string(text.substr(start, stop - start));
    }
    if (address) {
      // The address of a reply names its thread in this parameter, and that replaces the reply's
      // own time stamp so that the hit leads to the whole thread. An unusable value leaves the
      // time stamp from the path.
      if (const auto thread = address->find("thread_ts="); thread != std::string::npos) {
        std::size_t from = thread + 10, to = from;
        while (to < address->size() && (digit((*address)[to]) || (*address)[to] == '.')) ++to;
        const std::string candidate = address->substr(from, to - from);
        if (is_timestamp(candidate)) ts = candidate;
      }
    }
    push(out, Found{channel, ts, std::nullopt, address});
  }
  return out;
}

// Searches depth first and returns a pointer into `value`, which must therefore outlive the
// result. A "messages" array that is empty or has no object with "text" is not taken, and the
// search goes on below it; null means none was found.
const json* find_messages(const json& value) {
  if (value.is_object()) {
    if (const auto messages = value.find("messages"); messages != value.end() && messages->is_array())
      for (const auto& element : *messages)
        if (element.is_object() && element.contains("text")) return &*messages;
    for (const auto& [key, member] : value.items())
      if (const auto* found = find_messages(member)) return found;
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (const auto* found = find_messages(element)) return found;
  }
  return nullptr;
}

std::optional<std::string> find_text(const json& value, std::string_view key) {
  if (value.is_object()) {
    // A string directly in this object wins over nested ones. A value of another type under the
    // key doesn't end the search; it is descended into like the other members.
    if (const auto found = value.find(key); found != value.end() && found->is_string())
      return found->get<std::string>();
    for (const auto& [name, member] : value.items())
      if (auto found = find_text(member, key)) return found;
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (auto found = find_text(element, key)) return found;
  }
  return std::nullopt;
}

SlackSource::SlackSource(std::string account, std::shared_ptr<Mcp> mcp)
    : WorkspaceSource("slack", std::move(account), std::move(mcp)) {}

// Takes lock_ itself, so call it without holding the lock; list and search already hold it and use
// channel_folder directly.
std::string SlackSource::folder(std::string_view channel) const {
  std::lock_guard hold(lock_);
  const auto found = seen_.names.find(std::string(channel));
  return channel_folder(channel, found == seen_.names.end() ? std::nullopt : std::optional(found->second));
}

pemrik_core::Result<std::vector<LiveEntry>> SlackSource::list(const Names& folder) const {
  std::lock_guard hold(lock_);
  if (folder.empty()) {
    std::vector<LiveEntry> out{LiveEntry::file(std::string(kAboutName), kAbout.size())};
    // Goes by the threads, not the names, so a channel appears once a search has recorded a thread
    // in it.
    for (const auto& [channel, threads] : seen_.threads) {
      const auto name = seen_.names.find(channel);
      out.push_back(
          LiveEntry{channel_folder(channel, name == seen_.names.end() ? std::nullopt : std::optional(name->second)),
                    false, std::nullopt, std::nullopt});
    }
    return out;
  }
  if (folder.size() == 1) {
    if (folder[0] == kAboutName) return pemrik_core::fail(pemrik_core::error::NotAFolder{folder[0]});
    // Only the id at the end counts, so a folder still resolves when its name part is outdated or
    // missing.
    const std::string channel = last_piece(folder[0]);
    if (!is_channel_id(channel)) return pemrik_core::fail(not_found(folder));
    std::vector<LiveEntry> out;
    // A well-formed channel id that no search has met gives an empty folder rather than an error.
    if (const auto threads = seen_.threads.find(channel); threads != seen_.threads.end())
      for (const auto& [ts, address] : threads->second) out.push_back(LiveEntry::file(thread_file(ts)));
    return out;
  }
  // A thread's path is a file, so it gets a different error from a path that has no meaning here.
  if (folder.size() == 2 && is_channel_id(last_piece(folder[0])) && ts_of(folder[1]))
    return pemrik_core::fail(pemrik_core::error::NotAFolder{pemrik_core::live::joined(folder)});
  return pemrik_core::fail(not_found(folder));
}

pemrik_core::Result<LiveDoc> SlackSource::read(const Names& path) const {
  if (path.size() == 1 && path[0] == kAboutName) {
    LiveDoc doc;
    doc.text = std::string(kAbout);
    return doc;
  }
  if (path.size() != 2) return pemrik_core::fail(not_found(path));
  const std::string channel = last_piece(path[0]);
  const auto ts = ts_of(path[1]);
  // The path only has to be well formed; the thread need not be in seen_, so one that no search
  // has found can be read as well.
  if (!is_channel_id(channel) || !ts) return pemrik_core::fail(not_found(path));
  auto listed = tools(mcp_);
  if (!listed) return pemrik_core::fail(listed.error());
  const auto tool = pick(*listed, {"slack_read_thread"},
                         [](std::string_view name) { return name.find("read_thread") != std::string_view::npos; });
  // When no listed tool fits, the call is still made under the usual name and the server's answer
  // decides. search differs: without a fitting tool it fails.
  auto answer = call(mcp_, tool ? tool->name : "slack_read_thread", json{{"channel_id", channel}, {"message_ts", *ts}});
  if (!answer) return pemrik_core::fail(answer.error());
  std::string body;
  const auto value = answer->json();
  const json* messages = value ? find_messages(*value) : nullptr;
  if (messages) {
    for (const auto& message : *messages) {
      std::string author = "someone", when, text;
      if (message.is_object()) {
        // The first of these keys that holds a string decides; if that string is blank the author
        // stays "someone" and later keys are not tried.
        for (const char* key : {"user_name", "username", "real_name", "user"}) {
          const auto found = message.find(key);
          if (found == message.end() || !found->is_string()) continue;
          if (!blank(found->get_ref<const std::string&>())) author = found->get<std::string>();
          break;
        }
        if (const auto stamp = text_member(message, "ts"))
          if (const auto at = moment(*stamp)) when = utc(*at, true);
        text = text_member(message, "text").value_or("");
      }
      body += fmt::format("**{}** \u00b7 {}\n{}\n\n", author, when, text);
    }
  } else {
    // Without a recognisable array of messages, the answer's plain text becomes the body as it is.
    body = answer->text;
  }
  while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) body.pop_back();
  // Called before the block that takes lock_, since folder locks it too. The heading uses the name
  // learned from searches, not the one in the requested path.
  const std::string folder_name = folder(channel);
  const std::string date = date_of(*ts).value_or("");
  LiveDoc doc;
  doc.text = fmt::format("# Slack thread in {}, {}\n\n{}\n", folder_name, date, body);
  {
    std::lock_guard hold(lock_);
    if (const auto threads = seen_.threads.find(channel); threads != seen_.threads.end())
      if (const auto held = threads->second.find(*ts); held != threads->second.end()) doc.link = held->second;
  }
  // Without a remembered permalink the address is built from the ids, reversing what found_in_text
  // does: "1700000000.123456" becomes "p1700000000123456".
  if (!doc.link) {
    std::string digits = *ts;
    std::erase(digits, '.');
    doc.link = fmt::format("{}/archives/{}/p{}", kWebBase, channel, digits);
  }
  doc.size = doc.text.size();
  doc.media_type = "text/markdown";
  // A name from Slack could hold invalid UTF-8, on which a plain dump throws; `replace`
  // substitutes those bytes. The date is plain ASCII and needs no such care.
  doc.fields["channel"] = json(folder_name).dump(-1, ' ', false, json::error_handler_t::replace);
  doc.fields["date"] = json(date).dump();
  return doc;
}

pemrik_core::Result<std::vector<LiveHit>> SlackSource::search(const LiveQuery& query) const {
  std::optional<std::string> only;
  if (query.within.size() == 1) {
    only = last_piece(query.within[0]);
    if (!is_channel_id(*only)) return pemrik_core::fail(pemrik_core::error::NotFound{query.within[0]});
  } else if (query.within.size() > 1) {
    // Anything deeper than a channel folder gives no hits, and the server isn't asked.
    return std::vector<LiveHit>{};
  }
  auto listed = tools(mcp_);
  if (!listed) return pemrik_core::fail(listed.error());
  const auto tool =
      pick(*listed, {"slack_search_public_and_private", "slack_search_messages_and_files", "slack_search_public"},
           [](std::string_view name) {
             // The fallback for tools under other names: "search_messages" fits, "search_users"
             // does not.
             return name.find("search") != std::string_view::npos &&
                    (name.find("message") != std::string_view::npos || name.find("public") != std::string_view::npos);
           });
  if (!tool) return pemrik_core::fail(pemrik_core::error::Live{"Slack's MCP server offers no message search"});
  const bool with_limit = std::find(tool->params.begin(), tool->params.end(), "limit") != tool->params.end();
  const bool with_context =
      std::find(tool->params.begin(), tool->params.end(), "include_context") != tool->params.end();
  // A limit of 0 asks for and keeps one hit.
  const std::uint64_t keep = query.limit == 0 ? 1 : query.limit;
  // Each query asks for at most 50, but `keep` applies to all queries together: with a limit of
  // 120, three queries of 50 could fill it.
  const std::uint64_t asked = std::min<std::uint64_t>(keep, 50);
  std::vector<LiveHit> hits;
  for (const auto& text : queries(query.terms, true)) {
    if (text.empty()) continue;
    json arguments{{"query", text}};
    // Optional arguments are sent only when the tool lists them among its parameters.
    if (with_limit) arguments["limit"] = asked;
    if (with_context) arguments["include_context"] = false;
    auto answer = call(mcp_, tool->name, std::move(arguments));
    // One failed query fails the whole search and drops the hits so far; the threads already
    // remembered stay in seen_.
    if (!answer) return pemrik_core::fail(answer.error());
    std::vector<Found> found;
    if (const auto value = answer->json()) {
      walk(*value, found);
    } else {
      found = found_in_text(answer->text);
    }
    for (const auto& message : found) {
      // The channel is not part of the request, so the filter works on the answer. Messages of
      // other channels count towards what was asked for, and they are not remembered either.
      if (only && message.channel != *only) continue;
      std::string folder_name;
      {
        std::lock_guard hold(lock_);
        if (message.channel_name) seen_.names[message.channel] = *message.channel_name;
        auto channel = seen_.threads.find(message.channel);
        // Worked out before the [] below, which creates missing entries; afterwards every thread
        // would look known and the count would stand still.
        const bool known = channel != seen_.threads.end() && channel->second.contains(message.ts);
        // When the limit is reached, known threads can still get a newer permalink. New ones are
        // still returned as hits but don't appear in list, and nothing is removed to make room.
        if (known || seen_.count < kThreadsKept) {
          auto& thread = seen_.threads[message.channel][message.ts];
          if (!known) ++seen_.count;
          if (message.permalink) thread = message.permalink;
        }
        // Looked up after the name was stored, so the hit's folder already carries a name this
        // message brought, or one from an earlier search.
        const auto name = seen_.names.find(message.channel);
        folder_name =
            channel_folder(message.channel, name == seen_.names.end() ? std::nullopt : std::optional(name->second));
      }
      LiveHit hit{Names{folder_name, thread_file(message.ts)}, std::nullopt};
      // Skips instead of leaving the loop, so that messages beyond the limit are still remembered
      // for list.
      if (hits.size() >= keep || std::find(hits.begin(), hits.end(), hit) != hits.end()) continue;
      hits.push_back(std::move(hit));
    }
  }
  return hits;
}

pemrik_core::Result<LiveEntry> SlackSource::stat(const Names& path) const {
  if (path.empty()) return LiveEntry{};
  if (path.size() == 1 && path[0] == kAboutName) return LiveEntry::file(path[0], kAbout.size());
  if (path.size() == 1 && is_channel_id(last_piece(path[0])))
    return LiveEntry{path[0], false, std::nullopt, std::nullopt};
  // Judges by the shape of the path alone, without asking Slack or looking in seen_, so a
  // well-formed path counts as present even if the thread doesn't exist; a read would show that.
  if (path.size() == 2 && is_channel_id(last_piece(path[0])) && ts_of(path[1])) return LiveEntry::file(path[1]);
  return pemrik_core::fail(not_found(path));
}

}  // namespace pemrik_sync::live::mcp::slack
