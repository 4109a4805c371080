/*
 * Merges the messages an export delivers into a stored JSON history per conversation, then renders
 * the merged history as Markdown documents. `Chats::folder` settles where a conversation lives,
 * `write` merges, stages the history and writes the documents, and `save` gives the staged
 * histories their names before it saves the source state. The folder and layout recorded in that
 * state tie the runs together, so `folder` needs the same key that `write` later gets as the
 * thread's id. `Media` works beside this: it matches the addresses in messages to archive entries
 * and copies them under names that do not collide within the run.
 */
#include "pemrik_core/ingest/read/threads.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace pemrik_core::ingest::threads {
namespace {

constexpr std::string_view kSpace = " \t\r\n\f\v";
constexpr std::size_t kSingleLimit = 1000;

std::string_view trim_end(std::string_view text) {
  const auto last = text.find_last_not_of(kSpace);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// Gives at least one part even for empty text, so `back()` on the result is valid. Empty parts are
// kept: "a//b" gives "a", "" and "b". The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto end = text.find(at);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

// A message that names itself as its parent counts as top-level, so that replies to it can still
// be placed under it.
bool is_reply(const std::string& key, const Said& said) { return said.reply_to && *said.reply_to != key; }

// True for empty text as well, so callers check the length first.
bool is_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A copied file may never take the name of a month or year document.
bool looks_like_period_document(std::string_view lower) {
  if (!lower.ends_with(".md")) return false;
  const auto stem = lower.substr(0, lower.size() - 3);
  // "2024.md" has a stem of 4 characters and "2024-05.md" one of 7. The month's range is not
  // checked, so "2024-99.md" is caught too.
  if (stem.size() == 4) return is_digits(stem);
  return stem.size() == 7 && stem[4] == '-' && is_digits(stem.substr(0, 4)) && is_digits(stem.substr(5));
}

}  // namespace

// The line break keeps the two parts apart, so "ab" with "c" and "a" with "bc" hash different
// text. Histories are found again by this name alone; changing the format would orphan the stored
// ones.
std::string state_name(std::string_view source, std::string_view id) {
  return fmt::format("chat {}.json", hash::fnv1a_hex(fmt::format("{}\n{}", source, id)));
}

// The keys come out in map order and absent fields are left out, so equal messages always give
// equal text. `write` relies on that when it compares the result with the stored text to see
// whether anything changed.
std::string messages_json(const Messages& messages) {
  // Written out directly in key order: building the ordered JSON object first looked up every
  // key among those already inserted, quadratic in a conversation's length.
  // Text that needs no escape and is valid UTF-8 stands as it is; anything else is written
  // by the JSON library, bad bytes replaced.
  const auto quoted = [](std::string& out, const std::string& text) {
    bool plain = true, ascii = true;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || c == '"' || c == '\\') {
        plain = false;
        break;
      }
      if (byte >= 0x80) ascii = false;
    }
    // Pure ASCII skips the UTF-8 check. When the loop stopped early `ascii` may be wrong, but
    // `plain` is then false and decides alone.
    if (plain && (ascii || unicode::is_valid_utf8(text))) {
      out += '"';
      out += text;
      out += '"';
      return;
    }
    // The library's default error handler throws on invalid UTF-8; `replace` keeps one bad byte
    // from ending the import.
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string out = "{";
  for (const auto& [key, said] : messages) {
    if (out.size() > 1) out += ',';
    quoted(out, key);
    out += ":{\"at\":";
    out += std::to_string(said.at);
    out += ",\"who\":";
    quoted(out, said.who);
    out += ",\"text\":";
    quoted(out, said.text);
    if (!said.files.empty()) {
      out += ",\"files\":[";
      for (std::size_t i = 0; i < said.files.size(); ++i) {
        if (i != 0) out += ',';
        quoted(out, said.files[i]);
      }
      out += ']';
    }
    if (said.reply_to) {
      out += ",\"reply_to\":";
      quoted(out, *said.reply_to);
    }
    out += '}';
  }
  out += '}';
  return out;
}

// Reads back what `messages_json` wrote. One malformed message rejects the whole text, so `write`
// stops with an error instead of replacing a history it could only partly read.
std::expected<Messages, std::string> parse_messages(std::string_view text) {
  auto parsed = state::parse_state_object(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  Messages messages;
  for (const auto& [key, value] : parsed->items()) {
    const auto bad = [&] {
      return std::unexpected<std::string>(fmt::format("the message {} is not a message", error::quote(key)));
    };
    if (!value.is_object()) return bad();
    const auto at = value.find("at");
    const auto who = value.find("who");
    const auto words = value.find("text");
    if (at == value.end() || who == value.end() || words == value.end()) return bad();
    // The types are checked before `get`, which throws on a mismatch.
    if (!state::is_unix_seconds(*at) || !who->is_string() || !words->is_string()) return bad();
    Said said{at->get<std::int64_t>(), who->get<std::string>(), words->get<std::string>(), {}, std::nullopt};
    // `files` and `reply_to` may be missing, as the writer leaves them out when there is nothing
    // to say; when present they must have the right type.
    if (auto files = value.find("files"); files != value.end()) {
      if (!files->is_array()) return bad();
      for (const auto& name : *files) {
        if (!name.is_string()) return bad();
        said.files.push_back(name.get<std::string>());
      }
    }
    if (auto reply = value.find("reply_to"); reply != value.end()) {
      if (!reply->is_string()) return bad();
      said.reply_to = reply->get<std::string>();
    }
    messages[key] = std::move(said);
  }
  return messages;
}

// A message from Ana at 09:05 with the text "hi" becomes "- 09:05 · **Ana**: hi". The name is
// forced onto one line because a line break in it would split the list item.
std::string said_line(const Said& said, std::string_view time, std::string_view indent,
                      std::string_view link_prefix, bool in_thread) {
  // Built by appending: this runs once per message of every conversation written.
  std::string out;
  out.reserve(indent.size() + time.size() + said.who.size() + said.text.size() + 32);
  out += indent;
  out += "- ";
  out += time;
  out += " \u00b7 **";
  out += filing::doc::one_line(said.who);
  out += "**";
  if (in_thread) out += " (in a thread)";
  const auto lines = unicode::split_lines(unicode::ascii_trim(said.text));
  // A message with attachments but no text gets no colon after the name.
  if (!unicode::ascii_trim(lines.front()).empty()) {
    out += ": ";
    out += trim_end(lines.front());
  }
  for (std::size_t i = 1; i < lines.size(); ++i) {
    out += '\n';
    // A blank line stays wholly empty, without trailing spaces; the indent of the next line with
    // text keeps it inside the list item.
    if (unicode::ascii_trim(lines[i]).empty()) continue;
    out += indent;
    out += "  ";
    out += trim_end(lines[i]);
  }
  for (const auto& name : said.files) {
    out += '\n';
    out += indent;
    out += "  \U0001F4CE ";
    // `files` holds names relative to the conversation's folder; the prefix makes the link work
    // from a document that stands outside that folder.
    out += filing::doc::link(name, std::string(link_prefix) + name);
  }
  out += '\n';
  return out;
}

std::string block(std::string_view text) {
  std::string out;
  // Trimming comes first so that the result cannot end in a dangling indent. Blank lines inside do
  // get the two spaces, unlike in `said_line`.
  for (char c : unicode::ascii_trim(text)) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

Result<Chats> Chats::load(const Drive& drive, std::string source, std::string service, bool by_year) {
  auto loaded = state::SourceState::load(drive, source);
  if (!loaded) return fail(loaded.error());
  return Chats(drive, std::move(source), std::move(service), by_year, std::move(*loaded));
}

Result<VPath> Chats::folder(std::string_view key, const VPath& parent, std::string_view title) {
  // A recorded conversation keeps its folder even when its title has changed since. A recorded
  // path that no longer parses is passed over, and a new folder is chosen and recorded in its
  // place.
  if (auto it = state_.items.find(std::string(key)); it != state_.items.end()) {
    if (auto known = vpath::parse(it->second.path)) return *known;
  }
  // The names the state records in the parent, and those on disk there, are gathered once
  // per run and kept up to date here: gathering them for every new conversation was
  // quadratic in their number. A name that appeared on disk since is caught by looking for
  // the candidate itself.
  auto [place, fresh] = taken_.try_emplace(parent.str());
  auto& [recorded, present] = place->second;
  if (fresh) {
    for (const auto& [id, item] : state_.items) {
      auto path = vpath::parse(item.path);
      if (!path) continue;
      if (auto up = vpath::parent(*path); up && *up == parent) recorded.insert(vpath::fold(path->name()));
    }
    std::error_code ec;
    // A listing that fails, for instance because the parent does not exist yet, just ends the
    // loop; the check on disk further down still guards the candidate.
    for (fs::directory_iterator it(vpath::to_os(parent, drive_->root()), ec), end; !ec && it != end; it.increment(ec))
      present.insert(vpath::fold(unicode::valid_utf8(it->path().filename().string())));
  }
  const auto base = naming::sanitize(title, 120);
  // With "Trip" taken the next candidates are "Trip (2)", "Trip (3)" and so on.
  for (std::uint64_t n = 1;; ++n) {
    const auto candidate = n < 2 ? base : fmt::format("{} ({})", base, n);
    const auto folded = vpath::fold(candidate);
    // The name with ".md" must be free as well, because the single-file layout puts its document
    // beside the folder under that name.
    if (recorded.contains(folded) || present.contains(folded) || present.contains(folded + ".md")) continue;
    auto path = vpath::join(parent, candidate);
    if (!path) return fail(path.error());
    const auto real = vpath::to_os(*path, drive_->root());
    std::error_code ec;
    // `symlink_status` does not follow links, so a dangling link also counts as taken.
    if (fs::exists(fs::symlink_status(real, ec)) || fs::exists(fs::symlink_status(real.string() + ".md", ec))) {
      present.insert(folded);
      continue;
    }
    recorded_any_ = true;
    // No version is recorded yet; its absence tells `write` that the layout is still to be chosen.
    if (auto kept = state_.record(*drive_, source_, std::string(key), state::ItemState{path->str(), std::nullopt});
        !kept)
      return fail(kept.error());
    recorded.insert(folded);
    return *path;
  }
}

Status Chats::write(const VPath& folder, Thread thread, filing::Report& report) {
  const auto& drive = *drive_;
  const auto state_path = drive.state_dir() / state_name(source_, thread.id);
  filing::Watch::wrote(state_path);
  // A history written earlier in this run may still wait for its name.
  const auto waiting = histories_.stand_in(state_path);
  auto text = state::read_state(waiting.value_or(state_path));
  if (!text) return fail(text.error());
  Messages stored;
  if (*text) {
    auto parsed = parse_messages(**text);
    if (!parsed) return fail(state::damaged_state(state_path, parsed.error()));
    stored = std::move(*parsed);
  }
  if (stored.empty()) {
    stored = std::move(thread.messages);
  } else {
    // A delivered message replaces the stored one under the same key as a whole, and stored
    // messages the export lacks stay. Stored a and b with delivered b and c give a, the new b, and
    // c.
    for (auto& [key, said] : thread.messages) stored[key] = std::move(said);
  }
  // With nothing stored and nothing delivered, neither a layout is recorded nor a document
  // written.
  if (stored.empty()) return {};
  const auto serialised = messages_json(stored);
  if (!*text || **text != serialised) {
    if (!drive.is_open()) return fail(error::Closed{});
    // The histories of the run reach stable storage together before any takes its name, so
    // a crash leaves each the old history or the new one, whole.
    if (auto written = histories_.write(drive.root(), state_path, serialised); !written) return fail(written.error());
  }
  // The state file itself still has its old content until `save`, so the watch is pointed at the
  // staged file that holds the new one.
  if (auto staged = histories_.stand_in(state_path)) filing::Watch::wrote(state_path, *staged);

  std::string layout;
  if (auto it = state_.items.find(thread.id); it != state_.items.end() && it->second.version) {
    layout = *it->second.version;
  } else {
    // Chosen once, from the merged count: 1000 messages give "single", 1001 give "yearly". The
    // recorded choice wins on later runs, so a single file that grows past the limit is not split.
    layout = !by_year_ ? "monthly" : stored.size() <= kSingleLimit ? "single" : "yearly";
    recorded_any_ = true;
    if (auto kept = state_.record(drive, source_, thread.id, state::ItemState{folder.str(), layout}); !kept)
      return fail(kept.error());
  }

  // Replies stand under the message they answer when that one is stored and is no reply.
  using Item = std::pair<const std::string*, const Said*>;
  // Messages of the same second are ordered by key, which keeps the documents identical from run
  // to run.
  const auto by_time = [](const Item& a, const Item& b) {
    return a.second->at != b.second->at ? a.second->at < b.second->at : *a.first < *b.first;
  };
  // The items point into `stored`, which must not change from here on.
  std::vector<Item> top;
  std::map<std::string, std::vector<Item>> replies;
  for (const auto& [key, said] : stored) {
    if (is_reply(key, said)) {
      auto parent = stored.find(*said.reply_to);
      // Nesting is one level deep. If b answers a and c answers b, then b stands under a while c
      // goes to the top level, marked as being in a thread. A reply whose parent is not stored is
      // treated like c.
      if (parent != stored.end() && !is_reply(parent->first, parent->second)) {
        replies[parent->first].emplace_back(&key, &said);
        continue;
      }
    }
    top.emplace_back(&key, &said);
  }
  std::sort(top.begin(), top.end(), by_time);
  for (auto& [key, list] : replies) std::sort(list.begin(), list.end(), by_time);

  struct File {
    std::vector<std::pair<Item, calendar::LocalTime>> messages;
  };
  std::map<std::string, File> files_by_period;
  for (const auto& item : top) {
    const auto local = calendar::local_time(item.second->at);
    // A time with no local date belongs to no period, so the message stays in the history but
    // appears in no document.
    if (!local) continue;
    std::string period;
    if (layout == "yearly") {
      period = fmt::format("{:04}", local->year);
    } else if (layout == "monthly") {
      period = fmt::format("{:04}-{:02}", local->year, local->month);
    }
    // In the single layout `period` is still empty, so all messages gather under one key.
    files_by_period[period].messages.emplace_back(item, *local);
  }

  // Any recorded layout other than the two named ones is treated as single.
  const bool single = layout != "monthly" && layout != "yearly";
  const std::string folder_name = folder.is_root() ? "chat" : std::string(folder.name());
  // The single document "Trip.md" stands beside the folder "Trip" and links to "Trip/a.jpg"; month
  // and year documents lie inside the folder and link to "a.jpg".
  const std::string link_prefix = single ? folder_name + "/" : "";
  for (const auto& [period, file] : files_by_period) {
    std::string body;
    if (thread.note) body += fmt::format("_{}_\n\n", *thread.note);
    std::string previous;
    std::optional<std::tuple<int, unsigned, unsigned>> previous_date;
    std::uint64_t count = 0;
    std::optional<std::int64_t> latest;
    const auto note_time = [&](std::int64_t at) {
      if (!latest || at > *latest) latest = at;
    };
    for (const auto& [item, local] : file.messages) {
      const auto& [key, said] = item;
      // The heading is worked out again only when the date changes.
      if (const std::tuple date{local.year, local.month, local.day}; date != previous_date) {
        previous_date = date;
        auto day = layout == "monthly"
                       ? fmt::format("{} {} {}", calendar::weekday_name(local.weekday), local.day, calendar::month_name(local.month))
                       : fmt::format("{} {} {} {}", calendar::weekday_name(local.weekday), local.day, calendar::month_name(local.month),
                                     local.year);
        if (day != previous) {
          if (!previous.empty()) body += '\n';
          body += "## " + day + "\n\n";
          previous = std::move(day);
        }
      }
      // Hour 9 and minute 5 give "09:05". The array has no terminating zero, so its size is passed
      // along.
      const char clock[] = {static_cast<char>('0' + local.hour / 10 % 10), static_cast<char>('0' + local.hour % 10), ':',
                            static_cast<char>('0' + local.minute / 10 % 10), static_cast<char>('0' + local.minute % 10)};
      body += said_line(*said, std::string_view(clock, sizeof clock), "", link_prefix,
                        said->reply_to && *said->reply_to != *key);
      ++count;
      note_time(said->at);
      // Replies go into the document of the message they answer, even when they were sent in a
      // later month or year.
      if (auto it = replies.find(*key); it != replies.end()) {
        for (const auto& [reply_key, reply] : it->second) {
          const auto when = calendar::local_time(reply->at);
          std::string time = "??:??";
          if (when) {
            // A reply on its parent's day shows only the clock; on another day the date comes
            // first, as in "3 Mar 14:05", since the day heading above would mislead.
            time = (when->year == local.year && when->month == local.month && when->day == local.day)
                       ? fmt::format("{:02}:{:02}", when->hour, when->minute)
                       : fmt::format("{} {} {:02}:{:02}", when->day, calendar::month_name(when->month).substr(0, 3),
                                     when->hour, when->minute);
          }
          body += said_line(*reply, time, "  ", link_prefix, false);
          ++count;
          note_time(reply->at);
        }
      }
    }
    filing::doc::Doc document;
    document.front = {{"service", service_}, {"conversation", thread.title}};
    // Only a placeholder, as a `Result` needs some content; each branch below assigns the real
    // path.
    Result<VPath> path = fail(error::Closed{});
    if (layout == "monthly") {
      document.front.emplace_back("month", period);
      // From "2024-05" the last two characters give month 5, and dropping the last three leaves
      // the year "2024".
      const auto month = static_cast<unsigned>(std::stoul(period.substr(period.size() - 2)));
      document.title = fmt::format("{} \u2014 {} {}", thread.title, calendar::month_name(month), period.substr(0, period.size() - 3));
      path = vpath::join(folder, period + ".md");
    } else if (layout == "yearly") {
      document.front.emplace_back("year", period);
      document.title = fmt::format("{} \u2014 {}", thread.title, period);
      path = vpath::join(folder, period + ".md");
    } else {
      document.title = thread.title;
      // The root has no parent, so its document, named "chat", goes into the root itself.
      path = vpath::join(vpath::parent(folder).value_or(VPath()), folder_name + ".md");
    }
    document.front.emplace_back("messages", count);
    for (const auto& pair : thread.extra) document.front.push_back(pair);
    document.body = std::move(body);
    if (!path) return fail(path.error());
    if (auto put = filing::doc::put_doc(drive, *path, document, latest, report); !put) return fail(put.error());
  }
  return {};
}

Status Chats::save() {
  // If the histories cannot take their names, the state is not saved either.
  if (auto named = histories_.commit(); !named) return named;
  if (state_.items.empty()) return {};
  // A run that recorded nothing leaves the state file as it is (and its modification time).
  std::error_code ec;
  // A journal file on disk also leads to a save, even when this run recorded nothing.
  if (!recorded_any_ && !fs::exists(state::journal_file(drive_->root(), source_), ec)) return {};
  return state_.save(*drive_, source_);
}

Media::Media(filing::archive::Archive& archive) : archive_(archive) {
  // Entries sharing a file name keep the archive's order, and `find` returns the first that fits.
  // The archive is held by reference and must outlive this object.
  for (const auto& name : archive.names()) by_name_[vpath::fold(filing::archive::file_name(name))].push_back(name);
}

std::optional<std::string> Media::find(std::string_view address) const {
  auto wanted = unicode::ascii_trim(address);
  while (wanted.starts_with('/')) wanted.remove_prefix(1);
  const auto lower = vpath::fold(wanted);
  // A web address names nothing in the export.
  if (lower.empty() || lower.find("://") != std::string::npos) return std::nullopt;
  const auto parts = split(lower, '/');
  auto it = by_name_.find(std::string(parts.back()));
  if (it == by_name_.end() || it->second.empty()) return std::nullopt;
  for (const auto& entry : it->second) {
    const auto folded = vpath::fold(entry);
    const auto names = split(folded, '/');
    if (names.size() < parts.size()) continue;
    // Compares path parts from the end: "photos/a.jpg" fits "export/photos/a.jpg" but not
    // "export/videos/a.jpg". Entries with fewer parts were passed over above, as the comparison
    // would run past their beginning.
    if (std::equal(parts.rbegin(), parts.rend(), names.rbegin())) return entry;
  }
  // A file name that occurs once is accepted even if its folders differ; with several candidates
  // nothing is guessed.
  if (it->second.size() == 1) return it->second.front();
  return std::nullopt;
}

Result<std::optional<std::string>> Media::save(const Drive& drive, std::string_view address, const VPath& into,
                                               filing::Mtime mtime, filing::Report& report) {
  const auto entry = find(address);
  if (!entry) return std::nullopt;
  // Noted before any early return, so the step depends on this entry even when it is already
  // copied or too large.
  filing::Watch::read(*entry);
  const auto file = std::string(filing::archive::file_name(*entry));
  auto name = naming::sanitize(file, 150);
  // An attachment called "2024.md" is stored as "file 2024.md".
  if (looks_like_period_document(vpath::fold(name))) name = "file " + name;
  auto path = vpath::join(into, name);
  if (!path) return fail(path.error());
  if (auto held = claimed_.find(vpath::fold(path->str())); held != claimed_.end()) {
    // Several messages may name the same entry; it is copied once and they share the name.
    if (held->second == *entry) return name;
    // Another entry holds this name, as with "a/photo.jpg" and "b/photo.jpg". The prefix is hashed
    // from the entry's full path, so it tells the two apart.
    name = fmt::format("{:08x} {}", static_cast<std::uint32_t>(hash::fnv1a(*entry)), name);
    path = vpath::join(into, name);
    if (!path) return fail(path.error());
    if (auto again = claimed_.find(vpath::fold(path->str())); again != claimed_.end() && again->second == *entry)
      return name;
  }
  const auto too_large = [&]() -> Result<std::optional<std::string>> {
    report.warnings.push_back(fmt::format("{}: larger than 100 MB, not saved", file));
    return std::nullopt;
  };
  // Measured before it is read, so an oversized file never lands in memory.
  if (auto size = archive_.size(*entry); size && *size > kMaxCopiedFile) return too_large();
  auto bytes = archive_.read(*entry);
  if (!bytes) return fail(bytes.error());
  // The size may have been unavailable above, so the bytes actually read are measured too.
  if (bytes->size() > kMaxCopiedFile) return too_large();
  // Claimed only now, so an entry that is too large does not occupy a name.
  claimed_[vpath::fold(path->str())] = *entry;
  if (auto put = filing::doc::put_file(drive, *path, *bytes, mtime, report); !put) return fail(put.error());
  return name;
}

}  // namespace pemrik_core::ingest::threads
