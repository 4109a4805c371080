/*
 * Turns a Facebook export archive into a message folder per conversation and two ledgers, one of
 * posts and one of comments. `import` settles the account name, loads the saved steps and chats
 * for that vault and account, then handles conversations, posts and comments in that order.
 * Conversation files become `ChatFile` values through a fast reader or a slower fallback, and
 * `write_chat` merges the files of one conversation into a single thread. Posts and comments
 * become keyed ledger lines, with their pictures and films saved by the same `Media` object that
 * serves the chats. A step is marked done after its output is written, and the steps are saved
 * last.
 */
#include "pemrik_core/ingest/meta.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/ingest/read/steps.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace pemrik_core::ingest::facebook {
namespace {

using nlohmann::json;
using json_fields::member;
using json_fields::text_at;

constexpr std::string_view kService = "Facebook & Messenger";

// Lets `fix_json` leave plain strings alone, since `fix_text` would only hand back a copy of them.
bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The value at a path of member names; null when a step is missing or not an object.
const json* at_path(const json& value, std::initializer_list<std::string_view> keys) {
  const json* here = &value;
  for (const auto key : keys) {
    here = member(*here, key);
    if (here == nullptr) return nullptr;
  }
  return here;
}

// The pointer leads into `value` itself, so it is good only while that value lives and stays
// unchanged.
const std::string* string_at(const json& value, std::initializer_list<std::string_view> keys) {
  const json* found = at_path(value, keys);
  return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The member's string in one-line form, empty when it is missing or no string.
std::string one_line_at(const json& value, std::string_view key) {
  const auto* text = text_at(value, key);
  return text ? filing::doc::one_line(*text) : std::string();
}

// Gives whole numbers only: 5.0 counts as absent. An unsigned value above INT64_MAX is also
// absent, because converting it would wrap: 9223372036854775808 would come out as the lowest
// negative number.
std::optional<std::int64_t> integer(const json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  return value.get<std::int64_t>();
}

std::optional<std::int64_t> integer_member(const json& value, std::string_view key) {
  const auto* found = member(value, key);
  return found ? integer(*found) : std::nullopt;
}

// "photos/a/b.jpg" gives "b.jpg"; an address without a slash is given whole, and one ending in a
// slash gives an empty name.
std::string last_component(std::string_view address) {
  const auto slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

// Goes by the very end of the address in lower case, so "CLIP.MP4" is a film while "clip.mp4?x=1"
// is not. The answer only picks the symbol shown before the link.
bool is_film(std::string_view address) {
  const auto lower = unicode::lower(address);
  for (std::string_view end : {".mp4", ".mov", ".webm", ".avi", ".m4v"})
    if (lower.ends_with(end)) return true;
  return false;
}

// Written in lower case because it is searched in lowered entry names. There must be exactly one
// folder between the box and the file: "messages/inbox/chat_1/message_2.json" fits. The pattern is
// built at the first call and then shared.
const FixedPattern& thread_file() {
  static const FixedPattern pattern(
      R"((?:^|/)messages/(?:inbox|archived_threads|filtered_threads|message_requests|e2ee_cutover)/[^/]+/message_\d+\.json$)");
  return pattern;
}
// Meant for a lowered file name without its folders, such as "your_posts_1.json"; the caller
// checks the folder separately.
const FixedPattern& posts_file() {
  static const FixedPattern pattern(R"(your_posts[a-z0-9_]*\.json)");
  return pattern;
}
// Takes "comments.json" and numbered parts such as "comments_2.json"; the caller checks the
// folder.
const FixedPattern& comments_file() {
  static const FixedPattern pattern(R"(comments(_\d+)?\.json)");
  return pattern;
}

// Takes a name that is already lowered. The result is a view, so the caller's lowered string has
// to outlive it.
std::string_view parent_name(std::string_view lowered) { return filing::archive::file_name(filing::archive::parent(lowered)); }

}  // namespace

std::string fix_text(std::string_view text) {
  // One pass: ASCII is copied, each two-byte sequence of a character up to U+00FF becomes
  // the byte it stands for, and anything else (a character above U+00FF or a broken
  // sequence) means the text is not of that kind and stays whole.
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  // Plain ASCII reads the same either way, so the second pass is spared.
  if (i == text.size()) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  bytes.append(text.substr(0, i));
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
      ++i;
      continue;
    }
    // C2 and C3 are the only lead bytes of the characters U+0080 to U+00FF. The length test comes
    // before the next byte is read, so a text cut off after its lead byte is given back whole.
    if ((lead != 0xC2 && lead != 0xC3) || i + 1 == text.size()) return std::string(text);
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if ((next & 0xC0) != 0x80) return std::string(text);
    // Joins the low bits of both bytes. For the four bytes C3 83 C2 A9, the first pair gives (3 <<
    // 6) | 3 = C3 and the second (2 << 6) | 29 hex = A9; together C3 A9 is "é".
    bytes += static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F));
    i += 2;
  }
  // Protects text that was right from the start. A proper "é" (C3 A9) shrinks to the single byte
  // E9, which is not valid UTF-8, so the original is kept.
  if (!unicode::is_valid_utf8(bytes)) return std::string(text);
  return bytes;
}

// Repairs strings in place and goes down through arrays and objects, so its recursion is as deep
// as the value is nested.
void fix_json(json& value) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    if (!all_ascii(text)) text = fix_text(text);
  } else if (value.is_array()) {
    for (auto& element : value) fix_json(element);
  } else if (value.is_object()) {
    bool renamed = false;
    for (auto it = value.begin(); it != value.end(); ++it) {
      fix_json(it.value());
      // Only notes that some key needs repair. Keys can't be changed while they sit in the object,
      // and changing it here would upset the loop.
      if (!renamed && !all_ascii(it.key()) && fix_text(it.key()) != it.key()) renamed = true;
    }
    if (!renamed) return;
    json rebuilt = json::object();
    // The members' values were repaired in the loop above, so they are moved and only the keys are
    // fixed here. If two keys repair to the same name, the one met later replaces the earlier.
    for (auto it = value.begin(); it != value.end(); ++it) rebuilt[fix_text(it.key())] = std::move(it.value());
    value = std::move(rebuilt);
  }
}

// Used for the posts and comments files, whose strings and member names must be repaired before
// fields are looked up and shown.
Result<json> read_meta_json(filing::archive::Archive& archive, std::string_view name) {
  auto value = archive.read_json(name);
  if (!value) return fail(value.error());
  fix_json(*value);
  return std::move(*value);
}

// Finds the list of records in three ways: the value is itself the list, a member in `members`
// holds it (the first that is an array wins), or else the object's first array member is taken.
// The pointers lead into `value`, which must outlive them; a value with no array gives an empty
// list.
std::vector<const json*> records(const json& value, std::initializer_list<std::string_view> members) {
  std::vector<const json*> out;
  const auto take = [&](const json& array) {
    for (const auto& element : array) out.push_back(&element);
  };
  if (value.is_array()) {
    take(value);
  } else if (value.is_object()) {
    for (const auto name : members) {
      if (const auto* found = member(value, name); found && found->is_array()) {
        take(*found);
        return out;
      }
    }
    // Reached only when none of the wanted names held an array. The object is walked in its own
    // key order, and one array is taken, not several joined.
    for (const auto& [name, inner] : value.items()) {
      if (inner.is_array()) {
        take(inner);
        break;
      }
    }
  }
  return out;
}

std::optional<std::chrono::sys_seconds> integer_time(const json& value) {
  // A number the calendar can't turn into a local time counts as no time at all, and `post_line`
  // and `comment_line` then leave the record out.
  const auto seconds = integer(value);
  if (!seconds || !calendar::local_time(*seconds)) return std::nullopt;
  return std::chrono::sys_seconds{std::chrono::seconds{*seconds}};
}

std::vector<std::string> entries_where(const filing::archive::Archive& archive,
                                       const std::function<bool(std::string_view lowered)>& test) {
  // The test sees the lowered name but the entry's own spelling is returned, because the archive
  // is later asked for the file by that name.
  std::vector<std::string> out;
  for (const auto& entry : archive.entries())
    if (test(unicode::lower(entry.name))) out.push_back(entry.name);
  return out;
}

bool is_html_export(const filing::archive::Archive& archive) {
  // Asked only once no conversation, post or comment file was found, to tell the user about the
  // wrong format instead of an unknown archive.
  return !entries_where(archive, [](std::string_view lowered) { return lowered.ends_with("message_1.html"); }).empty();
}

// Gives one of three lines. A file saved from the archive becomes a link with `prefix` before its
// name: with the caption "Beach", the name "1.jpg" and the prefix "media/", the label is "Beach"
// and the target "media/1.jpg". An address on the web is linked as it is. Otherwise the line says
// the file is not in the export, which is not a failure; only a failed save is.
Result<std::string> media_line(const Drive& drive, threads::Media& media, const json& value, const VPath& folder,
                               std::string_view prefix, bool captions, filing::Report& report) {
  const auto* uri = text_at(value, "uri");
  const std::string address = uri ? *uri : std::string();
  filing::Mtime created;
  if (auto seconds = integer_member(value, "creation_timestamp")) created = *seconds;
  std::string caption;
  if (captions) {
    // The description wins over the title; when both are empty, the branches below choose their
    // own label.
    caption = one_line_at(value, "description");
    if (caption.empty()) caption = one_line_at(value, "title");
  }
  const std::string_view symbol = is_film(address) ? "\U0001F3AC" : "\U0001F4F7";
  auto saved = media.save(drive, address, folder, created, report);
  if (!saved) return fail(saved.error());
  if (*saved) return fmt::format("{} {}", symbol, filing::doc::link(caption.empty() ? **saved : caption, std::string(prefix) + **saved));
  if (address.starts_with("http"))
    return fmt::format("{} {}", symbol, filing::doc::link(caption.empty() ? std::string("a photo") : caption, address));
  return fmt::format("{} {} (not in the export)", symbol, caption.empty() ? last_component(address) : caption);
}

Result<std::optional<LedgerLine>> post_line(const Drive& drive, threads::Media& media, const json& record, const VPath& posts,
                                            filing::Report& report) {
  const auto* stamp = member(record, "timestamp");
  const auto time = stamp ? integer_time(*stamp) : std::nullopt;
  // Checked before the attachments are looked at, so a record without a usable time saves no
  // media.
  if (!time) return std::nullopt;

  std::string text;
  if (const auto* data = member(record, "data"); data && data->is_array()) {
    for (const auto& element : *data) {
      if (const auto* post = text_at(element, "post")) {
        // The first string "post" settles the text, even if nothing is left of it once stripped;
        // later elements are not tried.
        text = std::string(filing::doc::strip(*post));
        break;
      }
    }
  }
  const std::string title = one_line_at(record, "title");

  std::vector<std::string> extra;
  // Holds the places already shown, since several attachments of one post may name the same place.
  // Names are compared in their one-line form.
  std::set<std::string> places;
  if (const auto* attachments = member(record, "attachments"); attachments && attachments->is_array()) {
    for (const auto& attachment : *attachments) {
      const auto* data = member(attachment, "data");
      if (!data || !data->is_array()) continue;
      for (const auto& element : *data) {
        if (const auto* media_value = member(element, "media")) {
          auto into = vpath::join(posts, "media");
          // The files go into a "media" folder inside the posts folder, which is why the links
          // handed to `media_line` begin with "media/". The two must change together.
          if (!into) return fail(into.error());
          auto line = media_line(drive, media, *media_value, *into, "media/", true, report);
          if (!line) return fail(line.error());
          extra.push_back(std::move(*line));
        }
        if (const auto* url = string_at(element, {"external_context", "url"})) {
          const auto* name = string_at(element, {"external_context", "name"});
          extra.push_back("\U0001F517 " + filing::doc::link(name ? *name : *url, *url));
        }
        if (const auto* place = string_at(element, {"place", "name"})) {
          auto shown = filing::doc::one_line(*place);
          if (places.insert(shown).second) extra.push_back("\U0001F4CD " + shown);
        }
        if (const auto* event = string_at(element, {"life_event", "title"}))
          extra.push_back("\U0001F389 " + filing::doc::one_line(*event));
      }
    }
  }

  std::vector<std::string> tagged;
  if (const auto* tags = member(record, "tags"); tags && tags->is_array()) {
    for (const auto& tag : *tags)
      if (const auto* name = text_at(tag, "name")) tagged.push_back(filing::doc::one_line(*name));
  }

  std::string line;
  // The text is shown if there is any, and the title then stays out of the line. Without text the
  // title stands in, or "_A post_" when there are only attachments. A record with no text, title
  // or attachment line is left out, even if it has tags.
  if (!text.empty()) {
    line = threads::block(text);
  } else if (extra.empty() && title.empty()) {
    return std::nullopt;
  } else {
    line = title.empty() ? std::string("_A post_") : fmt::format("_{}_", title);
  }
  if (!tagged.empty()) line += fmt::format(" \u2014 with {}", fmt::join(tagged, ", "));
  for (const auto& more : extra) line += "\n  " + more;
  // The key is the time in seconds and a hash of title and text, even where the title isn't shown.
  // Attachments and tags don't enter it, so a post whose picture turns up in a later export keeps
  // its key. Changing what is hashed would give posts different keys from those of earlier
  // imports.
  return LedgerLine{*time, fmt::format("{}|{}", time->time_since_epoch().count(), hash::fnv1a_hex(title + "\n" + text)),
                    std::move(line)};
}

// Gives no line when the record has no usable time or has neither text nor media. Unlike for a
// post, a title alone is not enough.
Result<std::optional<LedgerLine>> comment_line(const Drive& drive, threads::Media& media, const json& record,
                                               const VPath& comments, filing::Report& report) {
  const json* comment = nullptr;
  if (const auto* data = member(record, "data"); data && data->is_array()) {
    for (const auto& element : *data) {
      if (const auto* found = member(element, "comment")) {
        comment = found;
        break;
      }
    }
  }
  std::string text;
  if (comment) {
    if (const auto* words = text_at(*comment, "comment")) text = std::string(filing::doc::strip(*words));
  }
  const json* stamp = member(record, "timestamp");
  // The comment's own time is tried only when the record has no "timestamp" member; one that is
  // there but unusable is not replaced.
  if (!stamp && comment) stamp = member(*comment, "timestamp");
  const auto time = stamp ? integer_time(*stamp) : std::nullopt;
  if (!time) return std::nullopt;

  std::vector<std::string> lines;
  if (const auto* attachments = member(record, "attachments"); attachments && attachments->is_array()) {
    for (const auto& attachment : *attachments) {
      const auto* data = member(attachment, "data");
      if (!data || !data->is_array()) continue;
      for (const auto& element : *data) {
        const auto* media_value = member(element, "media");
        if (!media_value) continue;
        auto into = vpath::join(comments, "media");
        if (!into) return fail(into.error());
        auto line = media_line(drive, media, *media_value, *into, "media/", true, report);
        if (!line) return fail(line.error());
        lines.push_back(std::move(*line));
      }
    }
  }
  if (text.empty() && lines.empty()) return std::nullopt;

  std::string line = text.empty() ? std::string("_A photo_") : threads::block(text);
  if (const auto title = one_line_at(record, "title"); !title.empty()) line += fmt::format(" \u2014 _{}_", title);
  if (comment) {
    if (const auto* group = text_at(*comment, "group")) line += " \u00b7 in " + filing::doc::one_line(*group);
  }
  for (const auto& more : lines) line += "\n  " + more;
  // Only the time and the text make the key. The title, the group and the media lines can differ
  // between exports without changing it.
  return LedgerLine{*time, fmt::format("{}|{}", time->time_since_epoch().count(), hash::fnv1a_hex(text)), std::move(line)};
}

namespace {

// What the thread takes from one conversation file, every string repaired as it is copied.
// It is read either straight from simdjson's parse of the file or from a value of the JSON
// library; both give the same fields, a repeated member's later value counting.
struct ChatAttachment {
  // Both readers drop an attachment without a string address, so this is always set by them,
  // though it may be empty. `created` is in seconds and may be absent.
  std::string uri;
  filing::Mtime created;
};

// The number in `raw` is kept as found, and `write_chat` decides later whether it is milliseconds
// or seconds. A missing sender stays absent here and is shown as "Someone" there.
struct ChatMessage {
  std::optional<std::int64_t> raw;  // "timestamp_ms" when present, else "timestamp"
  std::optional<std::string> sender;
  std::string text;
  std::vector<ChatAttachment> attachments;
  std::optional<std::string> sticker;
  std::optional<std::string> share_link, share_text, share_owner;
};

struct ChatFile {
  std::vector<std::string> participants;  // their names in one-line form
  std::optional<std::string> title;       // "title", else "threadName"
  std::vector<ChatMessage> messages;      // one per record, records that are no object empty
};

// The order matters: both readers collect attachments kind by kind in this order, and `write_chat`
// hashes the addresses in that order into the message key. `FastChatReader::message` names the
// entries by index, so a kind added here has to be added to its keys as well.
constexpr std::string_view kAttachmentKinds[] = {"photos", "videos", "audio_files", "files", "gifs", "media"};

std::optional<std::string> fixed_text_at(const json& value, std::string_view key) {
  const auto* text = text_at(value, key);
  return text ? std::optional<std::string>(fix_text(*text)) : std::nullopt;
}

// The fields of a value of the JSON library (repaired or not: repairing again changes nothing).
ChatFile chat_file(const json& value) {
  // Has to give the same fields as `FastChatReader::file` and `message`, down to the fallbacks; a
  // change to one reader belongs in the other too.
  ChatFile out;
  if (const auto* listed = member(value, "participants"); listed && listed->is_array()) {
    for (const auto& element : *listed) {
      if (element.is_string()) {
        out.participants.push_back(filing::doc::one_line(fix_text(element.get_ref<const std::string&>())));
      } else if (auto name = fixed_text_at(element, "name")) {
        if (auto shown = filing::doc::one_line(*name); !shown.empty()) out.participants.push_back(std::move(shown));
      }
    }
  }
  out.title = fixed_text_at(value, "title");
  // "threadName" is used only when "title" is missing or no string. An empty title still counts as
  // found here.
  if (!out.title) out.title = fixed_text_at(value, "threadName");
  for (const auto* record : records(value, {"messages"})) {
    // Added before the record is looked at, so that one which is no object still takes its place
    // as an empty message, as in the fast reader.
    ChatMessage& message = out.messages.emplace_back();
    if (!record->is_object()) continue;
    // The mere presence of "timestamp_ms" decides. If it holds something other than an integer the
    // message has no time, and "timestamp" is not tried.
    if (const auto* ms = member(*record, "timestamp_ms")) {
      message.raw = integer(*ms);
    } else if (const auto* seconds = member(*record, "timestamp")) {
      message.raw = integer(*seconds);
    }
    message.sender = fixed_text_at(*record, "sender_name");
    if (!message.sender) message.sender = fixed_text_at(*record, "senderName");
    // The same rule holds for "content": when it is present but no string, the text stays empty
    // and "text" is not looked at.
    if (const auto* content = member(*record, "content")) {
      if (content->is_string()) message.text = fix_text(content->get_ref<const std::string&>());
    } else if (auto words = fixed_text_at(*record, "text")) {
      message.text = std::move(*words);
    }
    for (const auto kind : kAttachmentKinds) {
      const auto* list = member(*record, kind);
      if (!list || !list->is_array()) continue;
      for (const auto& element : *list) {
        auto uri = fixed_text_at(element, "uri");
        if (!uri) continue;
        filing::Mtime created;
        if (const auto* stamp = member(element, "creation_timestamp")) {
          if (auto seconds = integer(*stamp)) created = *seconds;
        }
        message.attachments.push_back({std::move(*uri), created});
      }
    }
    if (const auto* sticker = member(*record, "sticker")) message.sticker = fixed_text_at(*sticker, "uri");
    if (const auto* share = member(*record, "share")) {
      message.share_link = fixed_text_at(*share, "link");
      message.share_text = fixed_text_at(*share, "share_text");
      message.share_owner = fixed_text_at(*share, "original_content_owner");
    }
  }
  return out;
}

// Reads conversation files straight from simdjson's parse, without building values of the
// JSON library. Whatever it is not sure to read exactly as that library's values would give
// it (invalid UTF-8 to replace, grammar simdjson lets through, a negative zero where an
// integer is read, messages not in a "messages" array) is left to the reading through the
// JSON library, whose results count.
class FastChatReader {
public:
  std::optional<ChatFile> read(std::string_view bytes) {
    // The JSON library bounds the memory of large files before it reads them.
    constexpr std::size_t kFastUpTo = 32 * 1024 * 1024;
    // One byte order mark is passed over. A second one behind it, like a file over the limit or
    // with a zero byte, sends the file to the JSON library instead.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (bytes.size() > kFastUpTo || bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return std::nullopt;
    // simdjson counts the outermost value as one level too: one fewer keeps within the limit.
    if (parser_.max_depth() != filing::json_stream::kMaxDepth - 1 &&
        parser_.allocate(std::max<std::size_t>(bytes.size(), 1), filing::json_stream::kMaxDepth - 1) != simdjson::SUCCESS)
      return std::nullopt;
    simdjson::dom::element root;
    // The last argument lets simdjson copy the bytes when they lack the padding it needs to read
    // past their end. A parse error is not reported here: the caller reads the file again through
    // the JSON library, whose error counts.
    if (parser_.parse(bytes.data(), bytes.size(), true).get(root) != simdjson::SUCCESS) return std::nullopt;
    // The reader serves one file after another, so a doubt about an earlier file must not carry
    // over to this one.
    unsure_ = false;
    // The elements point into the parser's memory and are lost at its next parse; `file` copies
    // what it needs into strings of its own.
    auto out = file(root);
    if (unsure_) return std::nullopt;
    return out;
  }

private:
  using Element = simdjson::dom::element;
  using Type = simdjson::dom::element_type;

  static bool is(const std::optional<Element>& value, Type type) { return value && value->type() == type; }
  static std::optional<std::string> text(const std::optional<Element>& value) {
    if (!is(value, Type::STRING)) return std::nullopt;
    return fix_text(std::string_view(*value));
  }
  std::optional<std::int64_t> integer(const std::optional<Element>& value) {
    if (!value) return std::nullopt;
    if (value->type() == Type::INT64) return std::int64_t(*value);
    if (value->type() == Type::DOUBLE) {
      // "-0" is an integer to the JSON library and a double here, like "-0.0".
      const double number = double(*value);
      // Only raises the flag. The value returned is still absent, but `read` throws the whole
      // result away and the file is read the slow way.
      if (number == 0 && std::signbit(number)) unsure_ = true;
    }
    return std::nullopt;  // simdjson's unsigned integers are those above INT64_MAX
  }
  // The last value of each of the keys in the object, in the keys' order.
  template <std::size_t N>
  static std::array<std::optional<Element>, N> members(Element value, const std::array<std::string_view, N>& keys) {
    // simdjson keeps repeated members and its lookup by key would give the first one. Walking all
    // fields and overwriting the slot leaves the last, as the JSON library does. A value that is
    // no object gives empty slots, so callers need no check of their own.
    std::array<std::optional<Element>, N> out;
    if (value.type() != Type::OBJECT) return out;
    for (auto field : simdjson::dom::object(value)) {
      for (std::size_t i = 0; i < N; ++i) {
        if (field.key == keys[i]) {
          out[i] = field.value;
          break;
        }
      }
    }
    return out;
  }

  std::optional<ChatFile> file(Element root) {
    static constexpr std::array<std::string_view, 4> kKeys{"participants", "title", "threadName", "messages"};
    if (root.type() != Type::OBJECT) return std::nullopt;
    const auto [participants, title, thread_name, messages] = members(root, kKeys);
    // Without a "messages" array the slower reader falls back to the object's first array, in its
    // own key order. That search isn't repeated here; the file is left to it.
    if (!is(messages, Type::ARRAY)) return std::nullopt;
    ChatFile out;
    if (is(participants, Type::ARRAY)) {
      for (auto element : simdjson::dom::array(*participants)) {
        if (element.type() == Type::STRING) {
          out.participants.push_back(filing::doc::one_line(fix_text(std::string_view(element))));
        } else if (auto name = text(members(element, std::array<std::string_view, 1>{"name"})[0])) {
          if (auto shown = filing::doc::one_line(*name); !shown.empty()) out.participants.push_back(std::move(shown));
        }
      }
    }
    out.title = text(title);
    if (!out.title) out.title = text(thread_name);
    const simdjson::dom::array list(*messages);
    out.messages.reserve(list.size());
    for (auto record : list) {
      out.messages.push_back(message(record));
      // One doubtful number spoils the file, so the remaining records needn't be read.
      if (unsure_) return std::nullopt;
    }
    return out;
  }

  ChatMessage message(Element record) {
    // One pass over the message's members; each key's last value counts.
    enum Slot { kMs, kSeconds, kSender, kSenderName, kContent, kText, kSticker, kShare, kKinds };
    // The names must stand in the order of `Slot`, since the slots are read by those numbers. The
    // attachment kinds come last, from `kKinds` on, so the loop over them runs to the end of the
    // array.
    static constexpr std::array<std::string_view, kKinds + std::size(kAttachmentKinds)> kKeys{
        "timestamp_ms", "timestamp", "sender_name", "senderName", "content", "text", "sticker", "share",
        kAttachmentKinds[0], kAttachmentKinds[1], kAttachmentKinds[2], kAttachmentKinds[3], kAttachmentKinds[4],
        kAttachmentKinds[5]};
    ChatMessage out;
    if (record.type() != Type::OBJECT) return out;
    const auto slots = members(record, kKeys);
    // Tests whether the slot is filled, not whether it holds an integer, to match the rule of
    // `chat_file` for an unusable "timestamp_ms".
    out.raw = slots[kMs] ? integer(slots[kMs]) : integer(slots[kSeconds]);
    out.sender = text(slots[kSender]);
    if (!out.sender) out.sender = text(slots[kSenderName]);
    if (slots[kContent]) {
      if (auto words = text(slots[kContent])) out.text = std::move(*words);
    } else if (auto words = text(slots[kText])) {
      out.text = std::move(*words);
    }
    // Goes through the kinds in the order of `kAttachmentKinds`, not the order in the file, so the
    // message key comes out the same from either reader.
    for (std::size_t kind = kKinds; kind < kKeys.size(); ++kind) {
      if (!is(slots[kind], Type::ARRAY)) continue;
      for (auto element : simdjson::dom::array(*slots[kind])) {
        static constexpr std::array<std::string_view, 2> kFileKeys{"uri", "creation_timestamp"};
        const auto [uri, created] = members(element, kFileKeys);
        auto address = text(uri);
        if (!address) continue;
        filing::Mtime when;
        if (auto seconds = integer(created)) when = *seconds;
        out.attachments.push_back({std::move(*address), when});
      }
    }
    if (slots[kSticker]) out.sticker = text(members(*slots[kSticker], std::array<std::string_view, 1>{"uri"})[0]);
    if (slots[kShare]) {
      static constexpr std::array<std::string_view, 3> kShareKeys{"link", "share_text", "original_content_owner"};
      const auto [link, words, owner] = members(*slots[kShare], kShareKeys);
      out.share_link = text(link);
      out.share_text = text(words);
      out.share_owner = text(owner);
    }
    return out;
  }

  // Kept between files so that its buffers are reused.
  simdjson::dom::parser parser_;
  bool unsure_ = false;
};

// One thread file's fields: read fast where that is sure, else through the JSON library.
Result<ChatFile> read_chat_file(filing::archive::Archive& archive, FastChatReader& fast, std::string_view name) {
  // The bytes are read from the archive once and serve both readers. A failure to read or parse is
  // returned, and the caller turns it into a warning.
  auto bytes = archive.read(name);
  if (!bytes) return fail(bytes.error());
  if (auto read = fast.read(*bytes)) return std::move(*read);
  auto value = filing::archive::Archive::as_json(name, filing::archive::Archive::as_text(*bytes));
  if (!value) return fail(value.error());
  return chat_file(*value);
}

Status write_chat(const Drive& drive, threads::Media& media, threads::Chats& chats, const VPath& folder, std::string_view label,
                  std::vector<ChatFile> files, filing::Report& report) {
  std::vector<std::string> names;
  // The participants come from the first file alone; those of later files are not merged in.
  if (!files.empty()) names = std::move(files.front().participants);
  json participants = json::array();
  for (const auto& name : names) participants.push_back(name);

  std::string title;
  for (const auto& file : files) {
    if (file.title) title = filing::doc::one_line(*file.title);
    // The first file with a title that isn't empty in one-line form decides. Failing that, the
    // participants are joined, as in "A, B", and with no participants the title is "Chat".
    if (!title.empty()) break;
  }
  if (title.empty()) title = names.empty() ? std::string("Chat") : fmt::format("{}", fmt::join(names, ", "));

  // Checked before `chats.folder`, so a conversation without records asks for no folder. Records
  // count here even if they turn out to have no usable time.
  const bool any = std::any_of(files.begin(), files.end(), [](const ChatFile& file) { return !file.messages.empty(); });
  if (!any) return {};

  auto place = chats.folder(label, folder, title);
  if (!place) return fail(place.error());

  threads::Thread thread;
  thread.id = std::string(label);
  thread.title = title;
  thread.extra = {{"participants", participants}};
  for (auto& file : files) {
    for (auto& message : file.messages) {
      const auto raw = message.raw;
      if (!raw || *raw <= 0) continue;
      // Tells the unit by size: 1,600,000,000 is below the bound and taken as seconds, while
      // 1,600,000,000,000 is taken as milliseconds and divided to the same 1,600,000,000. Zero,
      // negative and missing times were dropped just above.
      const std::int64_t seconds = *raw < 100'000'000'000 ? *raw : *raw / 1000;

      std::string sender = message.sender ? filing::doc::one_line(*message.sender) : std::string();
      if (sender.empty()) sender = "Someone";
      const std::string text(filing::doc::strip(message.text));

      auto& attachments = message.attachments;
      // A sticker joins the end of the attachments, so that it is saved, listed and hashed like
      // them.
      if (message.sticker) attachments.push_back({std::move(*message.sticker), std::nullopt});

      std::string extra;
      std::vector<std::string> files_copied;
      for (const auto& [address, created] : attachments) {
        auto saved = media.save(drive, address, *place, created, report);
        if (!saved) return fail(saved.error());
        // A saved file goes into the message's list of files, while one the archive lacks becomes
        // a line of the text, so the reader still sees that something was sent.
        if (*saved) {
          files_copied.push_back(std::move(**saved));
        } else {
          extra += fmt::format("\n\U0001F4CE {} (not in the export)", last_component(address));
        }
      }
      bool shared = false;
      if (message.share_link) {
        shared = true;
        const auto& link = *message.share_link;
        std::string label_text;
        if (message.share_text) label_text = filing::doc::one_line(*message.share_text);
        extra += "\n\U0001F517 " + filing::doc::link(label_text.empty() ? link : label_text, link);
        if (message.share_owner) extra += " \u2014 from @" + filing::doc::one_line(*message.share_owner);
      }
      // A notice such as "Sam sent an attachment." says nothing new once the attachment or link
      // itself is shown, so it is left out of the body. Without either it stays, as the only sign
      // of the message. The hash below uses the notice in both cases.
      const bool only_a_notice = text.ends_with("sent an attachment.") && (shared || !attachments.empty());
      const std::string body(filing::doc::strip(only_a_notice ? extra : text + extra));
      // After stripping, a body may be empty although files were saved; only a message with
      // neither is dropped.
      if (body.empty() && files_copied.empty()) continue;

      // Built from what the export says, not from what was saved, so a message keeps its key when
      // a missing file turns up later. For the sender "Sam", the text "Hi" and no attachments,
      // "Sam\nHi\n" is hashed. This has to come before `sender` is moved away.
      std::string hashed = sender;
      hashed += '\n';
      hashed += text;
      hashed += '\n';
      for (std::size_t i = 0; i < attachments.size(); ++i) {
        if (i != 0) hashed += '\n';
        hashed += attachments[i].uri;
      }
      // Uses the time as found, not the seconds, so equal messages a few milliseconds apart stay
      // apart.
      auto key = fmt::format("{}|{}", *raw, hash::fnv1a_hex(hashed));
      // Assigning by key means a message found in two files of the conversation is kept once, the
      // later reading replacing the earlier.
      thread.messages[std::move(key)] = threads::Said{seconds, std::move(sender), body, std::move(files_copied), std::nullopt};
    }
  }
  return chats.write(*place, std::move(thread), report);
}

}  // namespace

Result<bool> import_meta_chats(const Drive& drive, filing::archive::Archive& archive, threads::Media& media, threads::Chats& chats,
                               const VPath& folder, filing::Report& report, steps::Steps* skipping) {
  // Groups the files by the name of their folder alone, without the box above it, so the parts of
  // one conversation come together even when they lie under both "inbox" and "archived_threads".
  std::map<std::string, std::vector<std::string>> threads;
  std::vector<std::string> secure;
  for (const auto& entry : archive.entries()) {
    const auto lowered = unicode::lower(entry.name);
    if (thread_file().found_in(lowered)) {
      threads[std::string(filing::archive::file_name(filing::archive::parent(entry.name)))].push_back(entry.name);
    } else if (parent_name(lowered) == "messages" && lowered.ends_with(".json")) {
      secure.push_back(entry.name);
    }
  }

  bool any = false;
  FastChatReader fast;
  for (const auto& [name, files] : threads) {
    // Set before the skip, so an archive whose conversations are all unchanged still counts as a
    // Facebook export.
    any = true;
    const auto step = "chat " + name;
    if (skipping && skipping->skip(archive, step, files, report)) continue;
    filing::Watch watch(report);
    std::vector<ChatFile> read;
    for (const auto& file : files) {
      auto fields = read_chat_file(archive, fast, file);
      if (!fields) {
        // One unreadable file costs only its own messages; the conversation is still written from
        // the others. A failed write, by contrast, ends the import.
        report.warnings.push_back(fields.error().message());
        continue;
      }
      read.push_back(std::move(*fields));
    }
    if (auto written = write_chat(drive, media, chats, folder, step, std::move(read), report); !written)
      return fail(written.error());
    if (skipping) {
      // Marked done only after the conversation is written, with the same step name and files that
      // `skip` was asked about.
      if (auto kept = skipping->done(archive, step, files, watch, report); !kept) return fail(kept.error());
    }
  }

  for (const auto& file : secure) {
    auto value = archive.read_json(file);
    if (!value) {
      // A file of the conversations folder that can't be read is told, like a thread file.
      report.warnings.push_back(value.error().message());
      continue;
    }
    fix_json(*value);
    // Other JSON files can lie in the same folder, so a file passes only with a "messages" array
    // and a "threadName" or "participants" member. The rest are passed over without a warning.
    const auto* messages = member(*value, "messages");
    if (!messages || !messages->is_array() || (!member(*value, "threadName") && !member(*value, "participants")))
      continue;
    auto stem = std::string(filing::archive::file_name(file));
    stem.resize(stem.size() - 5);  // ".json", in whatever letter case
    std::vector<ChatFile> read;
    // The label begins with "secure chat " rather than "chat ", which keeps a secure chat apart
    // from a thread folder of the same name. These files take no part in the steps and are read at
    // each import.
    read.push_back(chat_file(*value));
    if (auto written = write_chat(drive, media, chats, folder, "secure chat " + stem, std::move(read), report);
        !written)
      return fail(written.error());
    any = true;
  }
  return any;
}

namespace {

// Writes the fields as nested arrays in a fixed order, with null for what is absent, so an absent
// sender differs from an empty one. `chat_fields_of_text` and `chat_fields_of_value` both end
// here, which makes the results of the two readers comparable as strings.
std::string written_out(const ChatFile& file) {
  const auto optional = [](const std::optional<std::string>& text) { return text ? json(*text) : json(); };
  json messages = json::array();
  for (const auto& message : file.messages) {
    json attachments = json::array();
    for (const auto& [uri, created] : message.attachments) attachments.push_back({uri, created ? json(*created) : json()});
    messages.push_back({message.raw ? json(*message.raw) : json(), optional(message.sender), message.text, attachments,
                        optional(message.sticker), optional(message.share_link), optional(message.share_text),
                        optional(message.share_owner)});
  }
  // Strings that `fix_text` gave back whole may hold invalid UTF-8. With this handler such bytes
  // are replaced, where the default would throw.
  return json{file.participants, optional(file.title), messages}.dump(-1, ' ', false,
                                                                      json::error_handler_t::replace);
}

}  // namespace

// Absent means that the fast reader declined the text, not that the text is necessarily bad JSON.
std::optional<std::string> chat_fields_of_text(std::string_view text) {
  FastChatReader fast;
  auto read = fast.read(text);
  if (!read) return std::nullopt;
  return written_out(*read);
}

std::string chat_fields_of_value(const json& value) { return written_out(chat_file(value)); }

Status write_meta_chat(const Drive& drive, threads::Media& media, threads::Chats& chats, const VPath& folder, std::string_view label,
                       const std::vector<json>& values, filing::Report& report) {
  // The values are taken as the files of one conversation, and their order counts: the first gives
  // the participants, and the first usable title wins.
  std::vector<ChatFile> files;
  files.reserve(values.size());
  for (const auto& value : values) files.push_back(chat_file(value));
  return write_chat(drive, media, chats, folder, label, std::move(files), report);
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  // The account name the profile gives: its first e-mail address, else the full name.
  std::optional<std::string> found;
  for (const auto& name : archive.matching([](std::string_view last) { return last == "profile_information.json"; })) {
    // Only the first matching file is tried, as the `break` at the end of the loop shows. If it
    // can't be read or names nobody, the import goes on and `filing::account` gets no found name.
    auto value = archive.read_json(name);
    if (value) {
      fix_json(*value);
      const json* profile = member(*value, "profile_v2");
      if (!profile) profile = member(*value, "profile");
      if (profile) {
        const std::string* named = nullptr;
        if (const auto* emails = at_path(*profile, {"emails", "emails"}); emails && emails->is_array() && !emails->empty() &&
                                                                          emails->front().is_string())
          named = &emails->front().get_ref<const std::string&>();
        if (!named) named = string_at(*profile, {"name", "full_name"});
        if (named) {
          if (auto trimmed = filing::doc::strip(*named); !trimmed.empty()) found = std::string(trimmed);
        }
      }
    }
    break;
  }

  const auto account = filing::account(target, found);
  auto source = filing::source_folder(drive, target.vault, "facebook", account);
  if (!source) return fail(source.error());
  // Begins the names of the steps, the chats and both ledgers, which keeps the records of each
  // vault and account apart. A changed prefix would no longer find what earlier imports saved.
  const auto prefix = fmt::format("facebook {} {}", target.vault, account);
  filing::Report report;
  threads::Media media(archive);

  // An unchanged conversation, or all posts or comments unchanged, are passed over when
  // imported again.
  auto passed = steps::Steps::load(drive, prefix + " steps");
  if (!passed) return fail(passed.error());
  auto chats = threads::Chats::load(drive, prefix + " chats", "Messenger", true);
  if (!chats) return fail(chats.error());
  auto messages = vpath::join(*source, "messages");
  if (!messages) return fail(messages.error());
  auto any_chat = import_meta_chats(drive, archive, media, *chats, *messages, report, &*passed);
  if (!any_chat) return fail(any_chat.error());
  // Saved before posts and comments are begun, so a failure in those doesn't lose the record of
  // the chats already written.
  if (auto saved = chats->save(); !saved) return fail(saved.error());

  const auto posts_files = entries_where(archive, [](std::string_view lowered) {
    return parent_name(lowered) == "posts" && posts_file().matches(filing::archive::file_name(lowered));
  });
  auto posts = vpath::join(*source, "posts");
  if (!posts) return fail(posts.error());
  // Posts are one step for all their files together: if the step isn't skipped, every one of the
  // files is read again.
  if (!posts_files.empty() && !passed->skip(archive, "posts", posts_files, report)) {
    filing::Watch watch(report);
    ledger::Ledger posts_ledger;
    posts_ledger.name = prefix + " posts";
    for (const auto& name : posts_files) {
      auto value = read_meta_json(archive, name);
      // Stricter than for conversations: one unreadable posts file ends the import, so the ledger
      // is never written, nor the step marked done, from part of the files. Comments follow the
      // same rule.
      if (!value) return fail(value.error());
      for (const auto* record : records(*value, {"status_updates"})) {
        auto line = post_line(drive, media, *record, *posts, report);
        if (!line) return fail(line.error());
        // An empty result is a record with no usable time or nothing to show, and is passed over
        // silently.
        if (*line) posts_ledger.add((*line)->at, std::move((*line)->key), std::move((*line)->line));
      }
    }
    // The lines of all files are gathered first and written once; the write uses the ledger up, so
    // nothing can be added afterwards.
    if (auto written = std::move(posts_ledger).write(drive, *posts, "Posts", kService, report); !written)
      return fail(written.error());
    if (auto kept = passed->done(archive, "posts", posts_files, watch, report); !kept) return fail(kept.error());
  }

  const auto comments_files = entries_where(archive, [](std::string_view lowered) {
    // The comments may lie in either of two folders, and files from both go into the same ledger.
    const auto parent = parent_name(lowered);
    return (parent == "comments" || parent == "comments_and_reactions") &&
           comments_file().matches(filing::archive::file_name(lowered));
  });
  auto comments = vpath::join(*source, "comments");
  if (!comments) return fail(comments.error());
  if (!comments_files.empty() && !passed->skip(archive, "comments", comments_files, report)) {
    filing::Watch watch(report);
    ledger::Ledger comments_ledger;
    comments_ledger.name = prefix + " comments";
    for (const auto& name : comments_files) {
      auto value = read_meta_json(archive, name);
      if (!value) return fail(value.error());
      // "comments_v2" is tried first; "comments" counts only when the former is missing or no
      // array.
      for (const auto* record : records(*value, {"comments_v2", "comments"})) {
        auto line = comment_line(drive, media, *record, *comments, report);
        if (!line) return fail(line.error());
        if (*line) comments_ledger.add((*line)->at, std::move((*line)->key), std::move((*line)->line));
      }
    }
    if (auto written = std::move(comments_ledger).write(drive, *comments, "Comments", kService, report); !written)
      return fail(written.error());
    if (auto kept = passed->done(archive, "comments", comments_files, watch, report); !kept)
      return fail(kept.error());
  }

  // Looks at the files found, not at the lines written, so importing an unchanged export again
  // succeeds even though its steps are skipped.
  if (!*any_chat && posts_files.empty() && comments_files.empty()) {
    if (is_html_export(archive))
      return fail(error::Import{"this Facebook export is in HTML: download it again and pick JSON as the format"});
    return fail(error::Import{"this doesn't look like a Facebook export: in Export your information (once Download "
                              "your information) pick JSON, then import the .zip"});
  }
  // The failures above return before this save.
  if (auto saved = passed->save(); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::facebook
