/*
 * Turns Telegram chats into day logs, one folder per chat, from a JSON export archive or from
 * messages handed over already rendered. `import` reads each result.json twice: `survey` counts
 * and checks without writing, then `file_file` streams the chats into `file_chat`, which builds a
 * `ChatLog` and writes it. `LiveFiling` takes the shorter way, from `LiveMessage` straight to the
 * log. Both pass through `chat_folder` and build the state name, chat key and log name alike,
 * which is what makes them meet in one folder. A new chat is recorded in the state before its
 * folder is made, and the whole state is saved last.
 */
#include "pemrik_core/ingest/telegram.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/telegram_text.hpp"
#include "pemrik_core/ingest/read/day_logs.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <limits>

#include <sys/stat.h>

namespace pemrik_core::ingest::telegram {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;
using filing::json_stream::KeyPath;

const KeyPath kChatList = {"chats", "list"};
const KeyPath kLeftList = {"left_chats", "list"};
const KeyPath kMessages = {"messages"};

// Every way a result.json may hold chats, and the small values read beside them.
const std::vector<KeyPath> kArrays = {kChatList, kLeftList, kMessages};
const std::vector<KeyPath> kValues = {{"personal_information"}, {"id"}, {"name"}, {"type"}};
// Positions in `kArrays` followed by those in `kValues`, which is how `survey` tells what it was
// handed: 0 to 2 are the arrays, 3 to 6 the values. Adding or moving a path in either list means
// changing this order too.
enum : std::size_t { kChats, kLeft, kRootMessages, kPersonal, kId, kName, kType };

// What the first reading of one result.json found; nothing is written before every file
// has been read whole, so a malformed one changes nothing.
struct Survey {
  std::string entry;
  std::string folder;  // where the result.json lies in the archive
  // True when messages lie at the root of the file; such a file is filed as a single chat, and its
  // `chats` count is not used.
  bool one_chat = false;
  json root = json::object();  // the one chat's id, name and type
  // Zero makes `file_file` pass over a one-chat file, so no folder is made for it.
  std::size_t root_messages = 0;
  std::size_t chats = 0;
  bool left_first = false;  // left chats come before the others in the file
  std::optional<json> personal;
};

// What all chats of one import share. The state and attachments carry over from chat to chat, and
// the report gathers the warnings of every file.
struct Run {
  const Drive& drive;
  VPath source;
  std::string state_name;
  state::SourceState state;
  day_logs::Attachments attachments;
  filing::Report report;
};

// `file_file` reaches into `messages` without a null check after this has passed, so the test must
// keep requiring that the array is there.
bool is_chat(const json& value) {
  const auto* messages = member(value, "messages");
  return messages && messages->is_array();
}

std::optional<std::int64_t> fitting(const json* value) { return json_fields::fitting_integer(value); }

// Collects the digits as an unsigned magnitude and applies the sign last, so the lowest 64-bit
// value can be read although its magnitude doesn't fit a signed integer. A lone sign, a space or
// any other character makes the text no number.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const bool negative = text.front() == '-';
  if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value never passes 2^63. With 922337203685477580 read so
    // far, a next digit 8 is accepted and 9 is refused.
    if (value > (static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1 - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  const auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (value > most + 1) return std::nullopt;
    // 2^63 can't be held as a positive signed number to be negated, so the minimum is returned
    // directly. The same digits without a minus are refused below.
    return value == most + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
  }
  if (value > most) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// "2024-03-01T09:07:00" on the local clock; absent for other text and for times it skips.
std::optional<std::int64_t> local_date(std::string_view text) {
  // The six fields are year, month, day, hour, minute and second. The year needs exactly four
  // digits while the others take one or two, so "2024-3-1T9:7:00" reads like
  // "2024-03-01T09:07:00".
  unsigned parts[6] = {};
  const char separators[5] = {'-', '-', 'T', ':', ':'};
  std::size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    const std::size_t most = i == 0 ? 4 : 2;
    std::size_t digits = 0;
    unsigned value = 0;
    while (at < text.size() && digits < most && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || (i == 0 && digits != 4)) return std::nullopt;
    parts[i] = value;
    if (i < 5) {
      if (at >= text.size() || text[at] != separators[i]) return std::nullopt;
      ++at;
    }
  }
  // Anything after the seconds, such as "Z" or a fraction, refuses the whole text, since it would
  // otherwise be read as local time with that part ignored.
  if (at != text.size()) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(parts[0])), std::chrono::month(parts[1]),
                                         std::chrono::day(parts[2])};
  // The calendar check catches dates such as February 30, and a seconds value of 60 is refused as
  // well.
  if (!date.ok() || parts[3] > 23 || parts[4] > 59 || parts[5] > 59) return std::nullopt;
  return calendar::from_local(date, parts[3], parts[4], parts[5]);
}

// Prefers `date_unixtime`, which names one instant whatever the local zone, and takes it as a
// number or as decimal text. When it is missing or unreadable, `date` is read on this machine's
// clock instead.
std::optional<std::int64_t> message_time(const json& message) {
  if (const auto* unix = member(message, "date_unixtime")) {
    std::optional<std::int64_t> seconds = fitting(unix);
    if (!seconds && unix->is_string()) seconds = signed_decimal(unix->get_ref<const std::string&>());
    if (seconds) return seconds;
  }
  if (const auto* date = text_at(message, "date")) return local_date(filing::doc::strip(*date));
  return std::nullopt;
}

// Takes the first of username, full name and phone number that has any text left after trimming. A
// username of only "@" signs counts as none. `live_account` uses the same rule, so changing it
// here moves both roads to another account folder together.
std::optional<std::string> account_name(const json& details) {
  if (const auto* username = text_at(details, "username")) {
    auto name = filing::doc::strip(*username);
    while (name.starts_with('@')) name.remove_prefix(1);
    if (!name.empty()) return std::string(name);
  }
  std::string full;
  for (const char* key : {"first_name", "last_name"}) {
    if (!full.empty()) full += ' ';
    if (const auto* part = text_at(details, key)) full += filing::doc::strip(*part);
  }
  if (auto joined = filing::doc::one_line(full); !joined.empty()) return joined;
  if (const auto* phone = text_at(details, "phone_number")) {
    if (const auto kept = filing::doc::strip(*phone); !kept.empty()) return std::string(kept);
  }
  return std::nullopt;
}

// Never returns an empty name: a chat without one is named by its type, and any type not listed
// becomes "Deleted Account".
std::string display_name(const json& chat) {
  if (const auto* name = text_at(chat, "name")) {
    if (auto words = filing::doc::one_line(*name); !words.empty()) return words;
  }
  const auto* type = text_at(chat, "type");
  if (type && *type == "replies") return "Replies";
  if (type && *type == "verification_codes") return "Verification Codes";
  if (type && *type == "saved_messages") return "Saved Messages";
  return "Deleted Account";
}

// The key under which the state remembers the chat's folder. A numeric id becomes plain decimal,
// exactly as `LiveFiling::file` writes it, so both find the same entry. Without a usable id the
// display name in lower case stands in, and such chats are told apart by name alone.
std::string chat_key(const json& chat, std::string_view display) {
  const auto* id = member(chat, "id");
  if (const auto number = fitting(id)) return std::to_string(*number);
  if (id && id->is_string()) return id->get<std::string>();
  return "named " + unicode::lower(display);
}

// "private_group" becomes "private group"; a missing or empty type gives no kind at all.
std::optional<std::string> kind_of(const std::string* type) {
  if (type == nullptr || type->empty()) return std::nullopt;
  std::string kind = *type;
  for (char& c : kind)
    if (c == '_') c = ' ';
  return kind;
}

// The chat's folder: the one its key recorded, else a new one named after it, made and recorded.
Result<VPath> chat_folder(const Drive& drive, const VPath& source, std::string_view state_name,
                          state::SourceState& state, const std::string& key, std::string_view display) {
  // A known chat keeps its recorded folder whatever its present name. A recorded path that doesn't
  // parse is passed over, and the chat gets a new folder recorded under the same key.
  if (const auto it = state.items.find(key); it != state.items.end()) {
    if (auto path = vpath::parse(it->second.path)) return *path;
  }
  auto folder = filing::unique_child(drive, source, display, &state);
  if (!folder) return folder;
  // `Closed` is the one error `file_or_warn` passes on, so a drive that went away ends the run
  // here instead of leaving a warning for each chat.
  if (!drive.is_open()) return fail(error::Closed{});
  // Kept before it is made, so a run stopped in between leaves the next one this folder.
  if (auto recorded = state.record(drive, state_name, key, state::ItemState{folder->str(), std::nullopt}); !recorded)
    return fail(recorded.error());
  if (auto made = files::make_folders_beneath(drive.root(), drive.os_path(*folder)); !made)
    return fail(cloud_store::beneath_failure(made.error()));
  return folder;
}

using EachMessage = std::function<Status(const std::function<Status(const json&)>&)>;

// Messages arrive through `each_message`, which calls back once per message. That lets a one-chat
// file be streamed from the archive and a chat in a list be walked in memory by the same code.
Status file_chat(Run& run, std::string_view json_folder, const json& chat, const std::string& display,
                 const EachMessage& each_message) {
  const auto key = chat_key(chat, display);
  auto folder = chat_folder(run.drive, run.source, run.state_name, run.state, key, display);
  if (!folder) return fail(folder.error());
  auto media = vpath::join(*folder, "media");
  if (!media) return fail(media.error());

  // `LiveFiling::file` builds this name from the same two parts; the two must stay alike.
  day_logs::ChatLog log(fmt::format("{} {}", run.state_name, key));
  Quotes quotes;
  // `position` counts every message, also those dropped below, so it stays the message's place in
  // the file.
  std::uint64_t position = 0, skipped = 0;
  auto filed = each_message([&](const json& message) -> Status {
    const auto at_position = position++;
    const auto at = message_time(message);
    const auto local = at ? calendar::local_time(*at) : std::nullopt;
    // Covers both a message without a readable time and a time `local_time` can't place. Past this
    // point `at` is known to hold a value, which the media copy and `log.push` rely on.
    if (!local) {
      ++skipped;
      return {};
    }
    const auto* type = member(message, "type");
    bool service = false;
    // A missing type, or one that isn't text, is treated as an ordinary message. Types other than
    // "service" and "message" are dropped without being counted as skipped.
    if (type && type->is_string()) {
      if (*type == "service") service = true;
      else if (*type != "message") return {};
    }
    std::string sender;
    if (!service) {
      const auto from = text_of(message, "from");
      sender = from ? filing::doc::one_line(*from) : "Deleted Account";
    }
    // A medium that can't be found or was left out becomes a bracketed note marked partial, and
    // the message is still filed. Only a failing save is an error, and it ends this chat.
    const CopyMedia copy = [&](const MediaRef& ref) -> Result<MediaPart> {
      // An opening parenthesis marks a remark the export put in place of a path, so no entry is
      // looked for.
      if (ref.path.starts_with('(')) return MediaPart{fmt::format("[{}: not included in the export]", ref.label), true};
      const auto pieces = relative_entry(ref.path);
      if (!pieces) return MediaPart{not_in_export(ref.label), true};
      std::string joined;
      // Rejoins the pieces with forward slashes, so "photos\./a.jpg" is looked up as
      // "photos/a.jpg" beside the result.json.
      for (const auto& piece : *pieces) joined += (joined.empty() ? "" : "/") + piece;
      const auto entry = run.attachments.find(json_folder, joined);
      if (!entry) return MediaPart{not_in_export(ref.label), true};
      auto saved = run.attachments.save(run.drive, *entry, *media, *at, run.report);
      if (!saved) return fail(saved.error());
      if (!*saved) return MediaPart{fmt::format("[{}: left out]", ref.label), true};
      // The link is relative to the chat's folder, under which `media` lies.
      return MediaPart{filing::doc::link(ref.label, "media/" + **saved), false};
    };
    auto text = message_text(message, service, quotes, copy);
    if (!text) return fail(text.error());
    // A message that renders to nothing gets no line and is not remembered either, so a reply to
    // it says only that it answers an earlier message.
    if (filing::doc::strip(text->text).empty()) return {};
    const auto id = fitting(member(message, "id"));
    std::string line_key;
    std::uint64_t seq = at_position;
    if (id) {
      line_key = std::to_string(*id);
      // Ids order the lines where they can. A negative id can't serve as the unsigned sequence, so
      // the position is used there while the key keeps the real id.
      if (*id >= 0) seq = static_cast<std::uint64_t>(*id);
      // Must come before `log.push`, which moves the sender and text away. It also comes after
      // `message_text`, so a message finds only those before it in the file.
      remember_quote(quotes, *id, sender, text->text);
    } else {
      // The "#" keeps position keys apart from ids: the sixth message without an id is "#5", never
      // "5".
      line_key = fmt::format("#{}", at_position);
    }
    log.push(std::chrono::sys_seconds(std::chrono::seconds(*at)), static_cast<std::int32_t>(local->offset), seq,
             std::move(line_key), std::move(sender), std::move(text->text), text->partial);
    return {};
  });
  // A failed read or copy returns before `write`, so no day log is written from half a chat.
  if (!filed) return filed;
  if (skipped > 0) run.report.warnings.push_back(fmt::format("{}: {} messages without a date were skipped", display, skipped));
  const auto kind = kind_of(text_at(chat, "type"));
  return std::move(log).write(run.drive, *folder, display, "Telegram",
                              kind ? std::optional<std::string_view>(*kind) : std::nullopt, run.report);
}

// Files one chat, turning its failure into a warning unless the drive went away.
Status file_or_warn(Run& run, std::string_view json_folder, const json& chat, const EachMessage& each_message) {
  const auto display = display_name(chat);
  auto filed = file_chat(run, json_folder, chat, display, each_message);
  if (filed) return {};
  // Passed up through the reader, this ends the whole import, where any other failure costs one
  // chat.
  if (filed.error().is<error::Closed>()) return filed;
  run.report.warnings.push_back(fmt::format("{}: {}", display, filed.error().message()));
  return {};
}

// Reads the file to its end and keeps only counts, the order of the two lists and the small root
// values; the chats themselves are dropped as they pass.
Result<Survey> survey(filing::archive::Archive& picked, const std::string& entry) {
  Survey out;
  out.entry = entry;
  out.folder = std::string(filing::archive::parent(entry));
  bool seen_chat = false;
  auto found = filing::json_stream::read_arrays(picked, entry, kArrays, kValues, [&](std::size_t path, json&& value) -> Status {
    switch (path) {
      case kChats:
        seen_chat = true;
        if (is_chat(value)) ++out.chats;
        break;
      case kLeft:
        // Also true when the ordinary list is empty or absent; `file_file` then makes a first pass
        // that files nothing.
        if (!seen_chat) out.left_first = true;
        if (is_chat(value)) ++out.chats;
        break;
      case kRootMessages: ++out.root_messages; break;
      case kPersonal: out.personal = std::move(value); break;
      case kId: out.root["id"] = std::move(value); break;
      case kName: out.root["name"] = std::move(value); break;
      case kType: out.root["type"] = std::move(value); break;
      default: break;
    }
    return {};
  });
  if (!found) return fail(found.error());
  // Comes from whether the reader met the array, not from the message count, so a chat export with
  // no messages is still recognised as an export.
  out.one_chat = (*found)[kRootMessages];
  return out;
}

// The second reading. A one-chat file is streamed message by message, with the surveyed id, name
// and type standing in for the chat object; otherwise each chat is held in memory whole while it
// is filed.
Status file_file(Run& run, filing::archive::Archive& picked, const Survey& file) {
  if (file.one_chat) {
    if (file.root_messages == 0) return {};
    return file_or_warn(run, file.folder, file.root, [&](const std::function<Status(const json&)>& each) -> Status {
      auto read = filing::json_stream::read_array(picked, file.entry, kMessages, [&](json&& message) { return each(message); });
      if (!read) return fail(read.error());
      return {};
    });
  }
  const auto chat = [&](json&& value) -> Status {
    if (!is_chat(value)) return {};
    if (member(value, "messages")->empty()) return {};  // a chat without messages is left alone
    return file_or_warn(run, file.folder, value, [&](const std::function<Status(const json&)>& each) -> Status {
      for (const auto& message : value["messages"])
        if (auto done = each(message); !done) return done;
      return {};
    });
  };
  // Chats in the file's order when it lists them first, as Telegram writes it.
  const std::vector<std::vector<KeyPath>> readings =
      file.left_first ? std::vector<std::vector<KeyPath>>{{kChatList}, {kLeftList}}
                      : std::vector<std::vector<KeyPath>>{{kChatList, kLeftList}};
  // One pass hands over both lists in file order. When left chats come first, the file is read
  // twice, with the ordinary chats in the first pass, so that they are the first to be given
  // folder names.
  for (const auto& paths : readings) {
    auto read = filing::json_stream::read_arrays(picked, file.entry, paths, [&](std::size_t, json&& value) { return chat(std::move(value)); });
    if (!read) return fail(read.error());
  }
  return {};
}

}  // namespace

// Surveys every file, then settles the account, source folder and state, then files the chats and
// saves the state. An unreadable file or an archive without chats returns before the source folder
// is asked for.
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto entries = picked.matching([](std::string_view name) { return name == "result.json"; });
  if (entries.empty()) {
    // The HTML export is recognised by its page names only to give a more helpful message; either
    // way nothing is imported.
    const bool html = !picked.matching([](std::string_view name) {
                         return name == "messages.html" || name == "export_results.html";
                       }).empty();
    return fail(error::Import{std::string(html ? kHtmlExport : kNotAnExport)});
  }
  std::vector<Survey> surveys;
  std::size_t chats = 0;
  for (const auto& entry : entries) {
    auto read = survey(picked, entry);
    if (!read) return fail(read.error());
    // A one-chat file counts as one even when it has no messages, so such an export ends with an
    // empty report and not with a refusal.
    chats += read->one_chat ? 1 : read->chats;
    surveys.push_back(std::move(*read));
  }
  // Refused before anything is written, the state included.
  if (chats == 0) return fail(error::Import{std::string(kNotAnExport)});

  std::optional<std::string> found;
  for (const auto& file : surveys) {
    if (!file.personal) continue;
    // The first file that yields a name decides the account for all of them; details without a
    // usable name don't stop the search.
    if ((found = account_name(*file.personal))) break;
  }
  const auto account_name_text = filing::account(target, found);
  auto source = filing::source_folder(drive, target.vault, "telegram", account_name_text);
  if (!source) return fail(source.error());
  // `LiveFiling::open` formats the same name. If they differed, the sync and the import would keep
  // separate states and give one chat two folders.
  const auto state_name = fmt::format("telegram {} {}", target.vault, account_name_text);
  auto state = state::SourceState::load(drive, state_name);
  if (!state) return fail(state.error());
  Run run{drive, std::move(*source), state_name, std::move(*state), day_logs::Attachments(picked), {}};
  // An early return skips the save below, but chats met so far were already recorded one by one in
  // `chat_folder`.
  for (const auto& file : surveys)
    if (auto filed = file_file(run, picked, file); !filed) return fail(filed.error());
  if (auto saved = run.state.save(drive, state_name); !saved) return fail(saved.error());
  return std::move(run.report);
}

// Keeps a pointer to the drive, which must therefore outlive this object.
LiveFiling::LiveFiling(const Drive& drive, VPath source, std::string state_name, state::SourceState state)
    : drive_(&drive), source_(std::move(source)), state_name_(std::move(state_name)), state_(std::move(state)) {}

// A cheap mark of both files, compared to notice a writer elsewhere without reading them. A file
// replaced by another shows in its inode, one written in place in its size or change time. A
// failed stat gives the same zeros as a missing file.
LiveFiling::Seen LiveFiling::on_disk() const {
  const auto look = [](const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::array<std::int64_t, 5>{};
    return std::array<std::int64_t, 5>{static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino),
                                       static_cast<std::int64_t>(info.st_size), info.st_ctim.tv_sec,
                                       info.st_ctim.tv_nsec};
  };
  return {look(state::state_file(drive_->root(), state_name_)), look(state::journal_file(drive_->root(), state_name_))};
}

Result<LiveFiling> LiveFiling::open(const Drive& drive, std::string_view vault, std::string_view account) {
  auto source = filing::source_folder(drive, vault, "telegram", account);
  if (!source) return fail(source.error());
  auto state_name = fmt::format("telegram {} {}", vault, account);
  LiveFiling filing(drive, std::move(*source), std::move(state_name), state::SourceState{});
  // Taken before the load: the other way round, the mark could already include a change the load
  // had missed, and it would never be noticed.
  const auto seen = filing.on_disk();
  auto state = state::SourceState::load(drive, filing.state_name_);
  if (!state) return fail(state.error());
  filing.state_ = std::move(*state);
  filing.seen_ = seen;
  return filing;
}

Status LiveFiling::file(const LiveChat& chat, const std::vector<LiveMessage>& messages, filing::Report& report) {
  if (messages.empty()) return {};
  const auto key = std::to_string(chat.id);
  auto display = filing::doc::one_line(chat.name);
  if (display.empty()) display = "Deleted Account";
  // Settled before `chat_folder` records the key. Only a new chat pays for looking at the disk,
  // since a known one already has its folder.
  const bool known = state_.items.contains(key);
  if (!known) {
    // Looked at before the reading, so a change made while it reads is read next time.
    if (const auto seen = on_disk(); seen != seen_) {
      // Replacing the whole state loses no chat of this run, because each was put in the journal
      // when recorded. If the other process has given this chat a folder, `chat_folder` now finds
      // it.
      auto again = state::SourceState::load(*drive_, state_name_);
      if (!again) return fail(again.error());
      state_ = std::move(*again);
      seen_ = seen;
    }
  }
  auto folder = chat_folder(*drive_, source_, state_name_, state_, key, display);
  if (!folder) return fail(folder.error());
  if (!known) {
    // Recording the chat changed the journal, so the mark is renewed; otherwise the next new chat
    // would take this write for another process's.
    seen_ = on_disk();
    unsaved_ = true;
  }
  day_logs::ChatLog log(fmt::format("{} {}", state_name_, key));
  for (const auto& message : messages) {
    if (filing::doc::strip(message.text).empty()) continue;
    // The key is the plain message id, as in `file_chat`, so message 42 has key "42" on both
    // roads. Negative ids sort as 0 but keep their own key.
    log.push(message.at, message.offset, static_cast<std::uint64_t>(std::max<std::int64_t>(message.id, 0)),
             std::to_string(message.id), message.who, message.text, message.partial);
  }
  const auto kind = kind_of(&chat.kind);
  return std::move(log).write(*drive_, *folder, display, "Telegram",
                              kind ? std::optional<std::string_view>(*kind) : std::nullopt, report);
}

// After a failed save `unsaved_` stays set, so a later call tries again.
Status LiveFiling::save() {
  if (!unsaved_) return {};
  if (auto saved = state_.save(*drive_, state_name_); !saved) return saved;
  seen_ = on_disk();
  unsaved_ = false;
  return {};
}

Status file_live(const Drive& drive, std::string_view vault, std::string_view account, const LiveChat& chat,
                 const std::vector<LiveMessage>& messages, filing::Report& report) {
  if (messages.empty()) return {};
  auto filing = LiveFiling::open(drive, vault, account);
  if (!filing) return fail(filing.error());
  auto filed = filing->file(chat, messages, report);
  // The chat's folder is kept in the state even when its day log could not be written.
  auto saved = filing->save();
  // When both steps fail, the filing error is the one returned.
  if (!filed) return filed;
  return saved;
}

// Builds the same JSON shape the export uses so that `account_name` decides for both. An absent
// part is passed as empty text, which that rule passes over.
std::optional<std::string> live_account(std::optional<std::string_view> username,
                                        std::optional<std::string_view> first_name,
                                        std::optional<std::string_view> last_name,
                                        std::optional<std::string_view> phone_number) {
  json details = {{"username", std::string(username.value_or(""))},
                  {"first_name", std::string(first_name.value_or(""))},
                  {"last_name", std::string(last_name.value_or(""))},
                  {"phone_number", std::string(phone_number.value_or(""))}};
  return account_name(details);
}

}  // namespace pemrik_core::ingest::telegram
