/*
 * Turns a Grok export archive into one Markdown document per conversation, with a state record
 * that lets a repeated import rewrite just what changed. `import` streams the JSON lists through
 * `parse_conversation`, which keeps one branch of each reply tree, then `save_attachments` swaps
 * attachment marks for lines naming the saved files, and `file_conversation` writes each document.
 * Marks have to be replaced before filing, because the fingerprint that decides whether a document
 * is unchanged covers the text of the turns. The filing half takes the service name and state as
 * arguments and also accepts conversations whose long texts `park_long_turns` moved into a spool;
 * it brings them back for one conversation at a time.
 */
#include "pemrik_core/ingest/chats/grok.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/connectors.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/chats.hpp"
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace pemrik_core::ingest::chats::grok {
namespace {

std::int64_t seconds(std::chrono::sys_seconds at) { return at.time_since_epoch().count(); }

// Walks back from the end past turns without a time. The result is the last timed turn in
// conversation order, which need not be the largest time.
std::optional<std::chrono::sys_seconds> last_turn_time(const Conversation& conversation) {
  for (auto it = conversation.turns.rbegin(); it != conversation.turns.rend(); ++it)
    if (it->time) return it->time;
  return std::nullopt;
}

// Local time to the minute; empty when the calendar can't convert the moment.
std::string stamp(std::int64_t at) {
  const auto local = calendar::local_time(at);
  if (!local) return {};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local->year, local->month, local->day, local->hour,
                     local->minute);
}

// The place of a new document: "{YYYY}/{MM}/{DD} {title}.md", or "undated/{title}.md".
Result<VPath> new_place(const Drive& drive, const VPath& folder, const Conversation& conversation,
                        const state::SourceState& state) {
  VPath at = folder;
  std::string stem;
  // The local date picks the folders, so a chat made shortly after midnight UTC can be filed under
  // the previous day. A missing creation time and one that can't be converted both lead to
  // "undated".
  const auto local = conversation.created ? calendar::local_time(seconds(*conversation.created)) : std::nullopt;
  if (local) {
    const auto parts = date_parts(std::chrono::year_month_day{std::chrono::year(local->year),
                                                              std::chrono::month(local->month),
                                                              std::chrono::day(local->day)});
    for (const auto& name : {parts[0], parts[1]}) {
      auto deeper = vpath::join(at, name);
      if (!deeper) return deeper;
      at = *deeper;
    }
    stem = parts[2] + " " + conversation.title;
  } else {
    auto deeper = vpath::join(at, "undated");
    if (!deeper) return deeper;
    at = *deeper;
    stem = conversation.title;
  }
  // The extension is added after `sanitize`, so whatever that does to a long title can't take
  // ".md" away.
  return filing::unique_child(drive, at, naming::sanitize(stem, 120) + ".md", &state);
}

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;
using Moment = std::chrono::sys_time<std::chrono::nanoseconds>;

// An id as the export writes one: text as it is, or an integer that fits 64 signed bits.
std::optional<std::string> id_value(const json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  // Unsigned is tested first because nlohmann's `is_number_integer` is also true for unsigned
  // values. Without the range check, 18446744073709551615 would be read as -1 by the signed
  // branch.
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return std::to_string(n);
  }
  if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
  return std::nullopt;
}

// Takes the first key whose value is usable, not the first one present: a null "_id" still lets
// "id" answer.
std::optional<std::string> first_id(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (auto id = id_value(member(object, key))) return id;
  return std::nullopt;
}

// Tells seconds from milliseconds by size: beyond 1e11 either way the value is divided by 1000, so
// 1700000000000.0 and 1700000000.9 both give 1700000000. As seconds, 1e11 lies beyond the year
// 5000; as milliseconds it is in 1973, so smaller millisecond values are read as seconds. The
// fraction is dropped toward zero.
std::optional<Moment> from_seconds(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  double whole = std::trunc(std::fabs(seconds) > 1e11 ? seconds / 1000 : seconds);
  // Must come before the cast, since converting a double outside the range of int64 is undefined
  // behaviour. The bound also lies below 2^53, where a double still holds every whole number
  // exactly.
  if (whole < -9.0e15 || whole > 9.0e15) return std::nullopt;
  auto at = chats::from_unix(static_cast<std::int64_t>(whole));
  if (!at) return std::nullopt;
  return Moment(*at);
}

// The same rule as `from_seconds`, kept in integers so that no digits pass through a double.
// Exactly 100'000'000'000 still counts as seconds.
std::optional<Moment> from_integer(std::int64_t n) {
  const std::int64_t seconds = (n > 100'000'000'000 || n < -100'000'000'000) ? n / 1000 : n;
  auto at = chats::from_unix(seconds);
  if (!at) return std::nullopt;
  return Moment(*at);
}

// Accepts an optional sign, digits and at most one dot, with at least one digit. This check keeps
// out forms that `strtod` would take by itself, such as "1e5", "inf" or "0x10", and text with
// trailing words, of which it would read just the front.
std::optional<Moment> number_text(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  bool digit = false, dot = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') digit = true;
    else if (s[i] == '.' && !dot) dot = true;
    else return std::nullopt;
  }
  if (!digit) return std::nullopt;
  const std::string text(s);
  return from_seconds(std::strtod(text.c_str(), nullptr));
}

struct Response {
  std::string text;
  std::optional<std::string> id;
  std::optional<std::string> parent;
  std::size_t position = 0;
  std::optional<Moment> time;
  bool from_user = false;
};

// (time, position) with an absent time older than any.
bool earlier(const Response& a, const Response& b) {
  if (a.time != b.time) return !a.time || (b.time && *a.time < *b.time);
  return a.position < b.position;
}

// Picks the conversation's current path through a tree of replies: the latest response that nobody
// answered, then its parents up to the root, reversed into reading order. With A answered by both
// B (time 2) and C (time 3), the leaf is C, the walk gives C, A, and the result is A, C; B is left
// out. The pointers refer into `responses`, which must outlive the result and stay unresized.
std::vector<const Response*> current_branch(const std::vector<Response>& responses) {
  std::unordered_map<std::string_view, std::size_t> position;
  // When two responses share an id, the later one in the list answers for it.
  for (std::size_t i = 0; i < responses.size(); ++i)
    if (responses[i].id) position.insert_or_assign(*responses[i].id, i);
  std::unordered_set<std::string_view> parents;
  // A parent id that no response carries is not counted. If none of the links can be resolved, the
  // list is treated as flat.
  for (const auto& response : responses)
    if (response.parent && position.contains(*response.parent)) parents.insert(*response.parent);
  std::vector<const Response*> out;
  // Without usable links there is no tree to choose from, so every response is kept, ordered by
  // time and then by place in the list.
  if (parents.empty()) {
    for (const auto& response : responses) out.push_back(&response);
    std::stable_sort(out.begin(), out.end(), [](const Response* a, const Response* b) { return earlier(*a, *b); });
    return out;
  }
  const Response* leaf = nullptr;
  for (const auto& response : responses) {
    // A response without an id can't be named as a parent, so it is always a candidate for the
    // leaf. If every response is some other's parent, as in a closed loop, no leaf is found and
    // the branch is empty.
    if (response.id && parents.contains(*response.id)) continue;
    if (!leaf || earlier(*leaf, response)) leaf = &response;
  }
  std::vector<bool> seen(responses.size(), false);
  for (const Response* at = leaf; at && !seen[at->position];) {
    seen[at->position] = true;
    out.push_back(at);
    if (!at->parent) break;
    const auto next = position.find(*at->parent);
    if (next == position.end()) break;
    at = &responses[next->second];
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Rounds down rather than toward zero, so half a second before 1970 becomes -1, not 0.
std::optional<std::chrono::sys_seconds> whole(const std::optional<Moment>& moment) {
  if (!moment) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(*moment);
}

bool is_picture(std::string_view extension) {
  for (std::string_view kind : {"png", "jpg", "gif", "webp", "heic", "avif"})
    if (extension == kind) return true;
  return false;
}

// Copies one attached file into the account's "files" folder; the text that stands for it.
Result<std::string> save_attachment(const Drive& drive, filing::archive::Archive& archive, const std::string& entry,
                                    const VPath& folder, std::string_view id, filing::Mtime time, filing::Report& report) {
  // The size the archive gives is tried first, which spares reading a huge entry into memory. An
  // oversized or unreadable file yields a warning and a placeholder as a successful result;
  // failing to form the path or write to the drive is what returns an error.
  if (auto size = archive.size(entry); size && *size > kMaxCopiedFile) {
    report.warnings.push_back(fmt::format("attached file {} is over 100 MB, so it was left out", id));
    return std::string("[attached file]");
  }
  auto bytes = archive.read(entry);
  if (!bytes) {
    report.warnings.push_back(fmt::format("attached file {}: {}", id, bytes.error().message()));
    return std::string("[attached file]");
  }
  // Checked again on the real bytes, because the archive may have had no size to give above.
  if (bytes->size() > kMaxCopiedFile) {
    report.warnings.push_back(fmt::format("attached file {} is over 100 MB, so it was left out", id));
    return std::string("[attached file]");
  }
  // Every asset entry is named "content", so the extension has to come from the bytes and the file
  // name from the id.
  const auto extension = extract::guess_extension(*bytes);
  auto path = vpath::join(folder, naming::sanitize(fmt::format("{}.{}", id, extension), 150));
  if (!path) return fail(path.error());
  if (auto put = filing::doc::put_file(drive, *path, *bytes, time, report); !put) return fail(put.error());
  return fmt::format("[{}: {}]", is_picture(extension) ? "image" : "attached", path->str());
}

// Replaces every attachment mark in the conversations' turns by the saved file's line.
Status save_attachments(const Drive& drive, filing::archive::Archive& archive, const VPath& account_folder,
                        std::vector<Conversation>& conversations, filing::Report& report) {
  // Asset id to archive entry, for entries laid out as "prod-mc-asset-server/{id}/content". If an
  // id occurs twice, the first entry stays. `std::less<>` lets the lookups below take a
  // `string_view` without building a string.
  std::map<std::string, std::string, std::less<>> assets;
  for (const auto& entry : archive.entries()) {
    const std::string_view name = entry.name;
    if (filing::archive::file_name(name) != "content") continue;
    const auto id_folder = filing::archive::parent(name);
    const auto id = filing::archive::file_name(id_folder);
    if (filing::archive::file_name(filing::archive::parent(id_folder)) != "prod-mc-asset-server" || id.empty()) continue;
    assets.try_emplace(std::string(id), entry.name);
  }
  auto folder = vpath::join(account_folder, "files");
  if (!folder) return fail(folder.error());
  filing::Report attached;
  // A file attached in several turns is saved once and its line reused, with the creation time of
  // the first conversation that mentions it. Placeholders are remembered too, so an oversized or
  // unreadable file is warned about once, not at every mention.
  std::map<std::string, std::string, std::less<>> done;
  for (auto& conversation : conversations) {
    filing::Mtime time;
    if (conversation.created) time = conversation.created->time_since_epoch().count();
    for (auto& turn : conversation.turns) {
      auto text = filing::doc::replace_marks(turn.text, [&](std::string_view id) -> Result<std::string> {
        if (auto it = done.find(id); it != done.end()) return it->second;
        const auto asset = assets.find(id);
        // A mark whose asset is not in the archive becomes the placeholder without a warning.
        if (asset == assets.end()) return std::string("[attached file]");
        auto saved = save_attachment(drive, archive, asset->second, *folder, id, time, attached);
        if (!saved) return saved;
        done.emplace(std::string(id), *saved);
        return saved;
      });
      if (!text) return fail(text.error());
      turn.text = std::move(*text);
    }
  }
  chats::add_saved_files(report, attached, "attached file");
  return {};
}

}  // namespace

// Unwraps the extended JSON that MongoDB writes before reading the value. {"$date":
// {"$numberLong": "1700000000000"}} steps down to the string, which `number_text` reads as
// milliseconds, giving second 1700000000. An object with neither key gives nothing.
std::optional<Moment> time(const json& value) {
  const json* at = &value;
  while (at->is_object()) {
    if (const auto* date = member(*at, "$date")) at = date;
    else if (const auto* number = member(*at, "$numberLong")) at = number;
    else return std::nullopt;
  }
  if (at->is_string()) {
    const auto text = filing::doc::strip(at->get_ref<const std::string&>());
    // Date formats are tried before the plain number, which is the last resort for a string.
    if (auto read = chats::rfc3339(text)) return *read;
    if (auto read = chats::naive_utc(text, true)) return *read;
    return number_text(text);
  }
  if (at->is_number_unsigned()) {
    const auto n = at->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return from_integer(static_cast<std::int64_t>(n));
  }
  if (at->is_number_integer()) return from_integer(at->get<std::int64_t>());
  if (at->is_number_float()) return from_seconds(at->get<double>());
  return std::nullopt;
}

// Depth first: an object's own "email" is tried before anything nested in it. A value without "@"
// doesn't end the search, which goes on into the children. The root is depth 0 and values deeper
// than 8 are not looked at, which bounds the recursion.
std::optional<std::string> find_email(const json& value, std::size_t depth) {
  if (depth > 8) return std::nullopt;
  if (value.is_object()) {
    if (const auto* email = text_at(value, "email")) {
      const auto kept = filing::doc::strip(*email);
      if (kept.find('@') != std::string_view::npos) return std::string(kept);
    }
    for (const auto& [key, inner] : value.items())
      if (auto found = find_email(inner, depth + 1)) return found;
  } else if (value.is_array()) {
    for (const auto& inner : value)
      if (auto found = find_email(inner, depth + 1)) return found;
  }
  return std::nullopt;
}

// Absent just when the element has no "responses" array. An empty array still gives a
// conversation, one without turns, which `import` passes over without counting it as skipped.
std::optional<Conversation> parse_conversation(const json& element) {
  const auto* list = member(element, "responses");
  if (!list || !list->is_array()) return std::nullopt;
  const auto* inner = member(element, "conversation");
  // The id, title and dates may sit in a nested "conversation" object or directly on the element;
  // `responses` is always taken from the element.
  const json& object = inner && inner->is_object() ? *inner : element;

  std::vector<Response> responses;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json& entry = (*list)[i];
    const auto* wrapped = member(entry, "response");
    const json& response = wrapped && wrapped->is_object() ? *wrapped : entry;
    const auto* sender = text_at(response, "sender");
    if (!sender) continue;
    Response read;
    std::string who(filing::doc::strip(*sender));
    for (char& c : who)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The sender was trimmed and lower-cased, so " Human" counts as the user. Any other sender is
    // shown as "Grok".
    read.from_user = who == "user" || who == "human";
    if (const auto* message = text_at(response, "message")) read.text = std::string(filing::doc::strip(*message));
    if (const auto* files = member(response, "file_attachments"); files && files->is_array()) {
      for (const auto& file : *files) {
        // An attachment is either a bare id string or an object that holds the id under one of
        // several keys, the first text value winning.
        std::optional<std::string> id;
        if (file.is_string()) id = file.get<std::string>();
        else
          for (const char* key : {"id", "assetId", "asset_id", "fileMetadataId"})
            if (const auto* text = text_at(file, key)) {
              id = *text;
              break;
            }
        const auto mark = id ? filing::doc::mark(*id) : std::nullopt;
        // The mark stands in the text until `save_attachments` replaces it. Since something is
        // added for every attachment, a response with files but no message still has text and is
        // kept as a turn.
        read.text += "\n\n" + mark.value_or("[attached file]");
      }
    }
    read.id = first_id(response, {"_id", "id", "response_id"});
    read.parent = first_id(response, {"parent_response_id"});
    read.position = i;
    if (const auto* created = member(response, "create_time")) read.time = time(*created);
    responses.push_back(std::move(read));
  }

  Conversation conversation;
  for (const Response* response : current_branch(responses)) {
    // Empty responses are dropped here, after the branch is chosen. Dropped earlier, they would
    // break the parent chain, and the turns before them would be lost.
    if (filing::doc::strip(response->text).empty()) continue;
    conversation.turns.push_back(Turn{response->from_user ? "You" : "Grok", whole(response->time), response->text});
  }
  if (const auto* created = member(object, "create_time")) conversation.created = whole(time(*created));
  // Falls back to the first kept turn, whose own time may be absent as well.
  if (!conversation.created && !conversation.turns.empty()) conversation.created = conversation.turns.front().time;
  std::optional<std::string> id = id_value(member(object, "id"));
  if (!id) id = id_value(member(object, "conversation_id"));
  if (!id) id = id_value(member(element, "conversation_id"));
  if (id && !filing::doc::strip(*id).empty()) {
    conversation.id = std::move(*id);
  } else {
    // Without an id, one is derived from the creation time (0 if unknown) and the first turn's
    // text, so the same conversation in a later export finds its state record again. It is
    // computed while the text still holds attachment marks, so the paths of saved files don't
    // affect it.
    const auto seconds = conversation.created ? conversation.created->time_since_epoch().count() : 0;
    conversation.id =
        hash::fnv1a_hex(fmt::format("{}|{}", seconds, conversation.turns.empty() ? std::string() : conversation.turns.front().text));
  }
  const auto* title = text_at(object, "title");
  conversation.title = title_or_default(title ? std::optional<std::string_view>(*title) : std::nullopt);
  if (const auto* updated = member(object, "modify_time")) conversation.updated = whole(time(*updated));
  return conversation;
}

// Takes a bare array or an object whose "conversations" is one, the same two shapes that `import`
// streams. Elements that can't be read are counted and don't fail the whole.
std::optional<Export> parse_export(const json& value) {
  const json* list = &value;
  if (const auto* inner = member(value, "conversations")) list = inner;
  if (!list->is_array()) return std::nullopt;
  Export out;
  for (const auto& element : *list) {
    if (auto conversation = parse_conversation(element)) out.conversations.push_back(std::move(*conversation));
    else ++out.skipped;
  }
  return out;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  filing::Report report;
  std::vector<Conversation> conversations;
  std::uint64_t skipped = 0;
  const filing::json_stream::KeyPath paths[] = {{}, {"conversations"}};
  // The conversations of one file, streamed; absent when it holds no list.
  auto read_file = [&](const std::string& file) -> Result<std::optional<Export>> {
    Export read;
    auto found = filing::json_stream::read_arrays(archive, file, paths, [&](std::size_t, json&& element) -> Status {
      // An unreadable element is counted and the callback still succeeds, so the stream goes on to
      // the next one.
      if (auto conversation = parse_conversation(element)) read.conversations.push_back(std::move(*conversation));
      else ++read.skipped;
      return {};
    });
    if (!found) return fail(found.error());
    // Neither path held an array, which is reported as absent so that it differs from a list with
    // no conversations in it.
    if (!(*found)[0] && !(*found)[1]) return std::optional<Export>();
    return std::optional<Export>(std::move(read));
  };
  bool found = false;
  for (const auto& file : archive.matching([](std::string_view name) { return name == "prod-grok-backend.json"; })) {
    auto read = read_file(file);
    // A read error in the export's main file ends the import, and an empty list there still counts
    // as found. The search below is looser about errors and stricter about content.
    if (!read) return fail(read.error());
    if (!*read) continue;
    found = true;
    skipped += (*read)->skipped;
    for (auto& conversation : (*read)->conversations) conversations.push_back(std::move(conversation));
  }
  if (!found) {
    for (const auto& file : archive.matching([](std::string_view name) {
           return name.ends_with(".json") && !name.starts_with("prod-mc-") && name != "prod-grok-backend.json";
         })) {
      auto read = read_file(file);
      // These files are candidates by extension alone, so one that can't be read or yields no
      // conversation is passed over. At least one readable conversation is needed to accept the
      // archive this way.
      if (!read || !*read || (*read)->conversations.empty()) continue;
      found = true;
      skipped += (*read)->skipped;
      for (auto& conversation : (*read)->conversations) conversations.push_back(std::move(conversation));
    }
  }
  if (!found)
    return fail(error::Import{
        "this doesn't look like a Grok export: pick the .zip xAI emails you (it has prod-grok-backend.json in it)"});

  std::optional<std::string> email;
  if (const auto files = archive.matching([](std::string_view name) { return name == "prod-mc-auth-mgmt-api.json"; });
      !files.empty()) {
    // The address merely helps to settle the account, so a failed read is ignored and `email`
    // stays absent.
    if (auto value = archive.read_json(files.front())) email = find_email(*value);
  }
  const auto account = filing::account(target, email);
  auto folder = filing::source_folder(drive, target.vault, "grok", account);
  if (!folder) return fail(folder.error());
  // Vault and account are both part of the name, so each pair has its own record of filed
  // conversations.
  const auto state_name = fmt::format("grok {} {}", target.vault, account);
  auto state = state::SourceState::load(drive, state_name);
  if (!state) return fail(state.error());

  if (skipped > 0) report.warnings.push_back(fmt::format("{} conversations couldn't be read and were skipped", skipped));
  // A '\x01' byte in a turn is taken as the sign of an attachment mark. Without one, the search
  // for assets in the archive is skipped.
  const bool marked = std::any_of(conversations.begin(), conversations.end(), [](const Conversation& c) {
    return std::any_of(c.turns.begin(), c.turns.end(),
                       [](const Turn& turn) { return turn.text.find('\x01') != std::string::npos; });
  });
  if (marked) {
    if (auto saved = save_attachments(drive, archive, *folder, conversations, report); !saved) return fail(saved.error());
  }
  for (const auto& conversation : conversations) {
    if (conversation.turns.empty()) continue;
    auto filed = file_conversation(drive, *folder, "Grok", conversation, *state, state_name, report);
    if (filed) continue;
    // A failure in one conversation becomes a warning and the others are still filed.
    // `error::Closed` ends the run instead, before the save below.
    if (filed.error().is<error::Closed>()) return fail(filed.error());
    report.warnings.push_back(chats::filing_warning(conversation.title, filed.error()));
  }
  if (auto saved = state->save(drive, state_name); !saved) return fail(saved.error());
  return report;
}

// Moves each text of at least `kLongValue` bytes into the spool, which is created at the first
// such text and can be shared across calls through the reference. A parked turn has empty `text`,
// so `fingerprint` and `render` need the result of `unparked`, as `file_conversation` arranges.
Status park_long_turns(Conversation& conversation, std::shared_ptr<filing::spool::Spool>& spool) {
  for (auto& turn : conversation.turns) {
    if (turn.text.size() < filing::archive::kLongValue) continue;
    if (!spool) {
      auto made = filing::spool::Spool::make();
      if (!made) return fail(made.error());
      spool = std::move(*made);
    }
    auto parked = spool->park(turn.text);
    if (!parked) return fail(parked.error());
    turn.parked = std::move(*parked);
    // Swapping with a fresh string releases the memory, whereas `clear()` would usually keep the
    // capacity.
    std::string().swap(turn.text);
  }
  return {};
}

bool has_parked(const Conversation& conversation) {
  return std::any_of(conversation.turns.begin(), conversation.turns.end(),
                     [](const Turn& turn) { return turn.parked.has_value(); });
}

// Works on a copy, so the original keeps its parked texts and stays small once the copy is gone.
Result<Conversation> unparked(const Conversation& conversation) {
  Conversation out = conversation;
  for (auto& turn : out.turns) {
    if (!turn.parked) continue;
    auto text = turn.parked->fetch();
    if (!text) return fail(text.error());
    turn.text = std::move(*text);
    turn.parked.reset();
  }
  return out;
}

// Covers the title and each turn's speaker, time and text. The id and the created and updated
// times are left out, so a conversation where just those differ counts as unchanged.
std::string fingerprint(const Conversation& conversation) {
  // The separator keeps text from sliding between fields: title "ab" with speaker "c" must not
  // hash like "a" with "bc". The explicit length matters, as a `string_view` made from "\0" alone
  // would be empty.
  constexpr std::string_view kNul("\0", 1);
  std::uint64_t hash = hash::fnv1a(conversation.title);
  for (const auto& turn : conversation.turns) {
    hash = hash::fnv1a(kNul, hash);
    hash = hash::fnv1a(turn.speaker, hash);
    hash = hash::fnv1a(kNul, hash);
    hash = hash::fnv1a(std::to_string(turn.time ? seconds(*turn.time) : 0), hash);
    hash = hash::fnv1a(kNul, hash);
    hash = hash::fnv1a(turn.text, hash);
  }
  return fmt::format("{:016x}", hash);
}

namespace {

// The document; with `consumed` (the same conversation), each turn's text is let go once it is
// in the document, so a long one is held twice at most while the document is made.
std::string render_document(const Conversation& conversation, std::string_view service, Conversation* consumed) {
  filing::doc::Doc document;
  std::string updated;
  if (conversation.updated) {
    updated = calendar::rfc3339_local(seconds(*conversation.updated));
  } else if (auto last = last_turn_time(conversation)) {
    updated = calendar::rfc3339_local(seconds(*last));
  }
  document.front = {
      {"service", std::string(service)},
      {"title", conversation.title},
      {"created", conversation.created ? calendar::rfc3339_local(seconds(*conversation.created)) : std::string()},
      {"updated", updated},
      {"messages", static_cast<std::uint64_t>(conversation.turns.size())},
      {"conversation_id", conversation.id},
  };
  document.title = conversation.title;
  // Room for every turn at once: a long text grown into the body is never copied twice.
  std::size_t room = 0;
  // The 64 spare bytes cover what surrounds a turn: 4 asterisks, 4 bytes of separator around the
  // dot, 16 of date and time and 4 newlines make 28.
  for (const auto& turn : conversation.turns) room += turn.speaker.size() + turn.text.size() + 64;
  document.body.reserve(room);
  for (std::size_t i = 0; i < conversation.turns.size(); ++i) {
    const auto& turn = conversation.turns[i];
    const auto when = turn.time ? " \u00b7 " + stamp(seconds(*turn.time)) : std::string();
    document.body += fmt::format("**{}**{}\n\n", turn.speaker, when);
    document.body += unicode::ascii_trim(turn.text);
    document.body += "\n\n";
    // `turn` refers to this same string when `consumed` is set, so it may be emptied only after
    // its text has been appended. The turn itself stays, which keeps the indexes valid.
    if (consumed) std::string().swap(consumed->turns[i].text);
  }
  return document.render();
}

}  // namespace

std::string render(const Conversation& conversation, std::string_view service) {
  return render_document(conversation, service, nullptr);
}

Status file_conversation(const Drive& drive, const VPath& folder, std::string_view service,
                         const Conversation& parked, state::SourceState& state, std::string_view source,
                         filing::Report& report) {
  // Its long texts come back for this conversation alone, and go again when it is filed.
  std::optional<Conversation> fetched;
  if (has_parked(parked)) {
    auto whole = unparked(parked);
    if (!whole) return fail(whole.error());
    fetched = std::move(*whole);
  }
  const Conversation& conversation = fetched ? *fetched : parked;
  // Has to be taken before rendering, which empties the texts of a fetched conversation.
  const auto print = fingerprint(conversation);
  std::optional<VPath> path;
  // A known conversation keeps its recorded path even if its title or date has changed since. It
  // is skipped when the fingerprint matches and the document still exists; a deleted document is
  // written again in the same place. A recorded path that doesn't parse leads to a new place.
  if (auto it = state.items.find(conversation.id); it != state.items.end()) {
    if (auto recorded = vpath::parse(it->second.path)) {
      // With an error code `exists` doesn't throw; a failed check reads as "not there", so the
      // document is written.
      std::error_code ec;
      if (it->second.version == print && std::filesystem::exists(vpath::to_os(*recorded, drive.root()), ec)) {
        ++report.unchanged;
        return {};
      }
      path = *recorded;
    }
  }
  if (!path) {
    auto place = new_place(drive, folder, conversation, state);
    if (!place) return fail(place.error());
    path = *place;
    // The place is kept before the document is written there, so a run stopped in between
    // leaves it to the next run rather than making that one choose a second place; without
    // the fingerprint, which follows the document, the next run writes it.
    if (auto kept = state.record(drive, source, conversation.id, state::ItemState{path->str(), std::nullopt}); !kept)
      return kept;
  }
  // The file's time follows the "updated" line of the document, with the creation time as a
  // further fallback. With none of the three it stays unset.
  filing::Mtime mtime;
  if (conversation.updated) {
    mtime = seconds(*conversation.updated);
  } else if (auto last = last_turn_time(conversation)) {
    mtime = seconds(*last);
  } else if (conversation.created) {
    mtime = seconds(*conversation.created);
  }
  // Only the private fetched copy may be consumed; a conversation that came without parked texts
  // belongs to the caller and is rendered untouched.
  std::string text = fetched ? render_document(*fetched, service, &*fetched) : render(conversation, service);
  if (auto put = filing::doc::put_text(drive, *path, text, mtime, report); !put) return put;
  return state.record(drive, source, conversation.id, state::ItemState{path->str(), print});
}

// A title that is empty once reduced to one line is treated like a missing one.
std::string title_or_default(std::optional<std::string_view> title) {
  if (title) {
    if (auto words = filing::doc::one_line(*title); !words.empty()) return words;
  }
  return "Untitled conversation";
}

}  // namespace pemrik_core::ingest::chats::grok
