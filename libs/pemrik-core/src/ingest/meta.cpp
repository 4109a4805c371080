/*
 * Turns a Facebook JSON export into chats, a posts ledger and a comments ledger below one source
 * folder per account. import finds the account name, then runs the three parts in turn; each picks
 * its files by lowered path, repairs the text encoding of the parsed JSON, and turns records into
 * messages or ledger lines, saving media on the way. The parts share one Media, one Report and one
 * set of step marks, which lets unchanged input be passed over. Missing or oddly typed members
 * mostly just drop a piece of output, while failures to write end the run with an error.
 */
#include "pemrik_core/ingest/meta.hpp"

#include "pemrik_core/ingest/archive.hpp"
#include "pemrik_core/ingest/doc.hpp"
#include "pemrik_core/ingest/json_fields.hpp"
#include "pemrik_core/ingest/ledger.hpp"
#include "pemrik_core/ingest/fixed_pattern.hpp"
#include "pemrik_core/ingest/steps.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

namespace pemrik_core::ingest::facebook {
namespace {

using nlohmann::json;
using json_fields::member;
using json_fields::text_at;

constexpr std::string_view kService = "Facebook & Messenger";

bool all_ascii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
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

// The result points into `value`, so it is good only while that tree lives and isn't changed.
const std::string* string_at(const json& value, std::initializer_list<std::string_view> keys) {
  const json* found = at_path(value, keys);
  return found && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// The member's string in one-line form, empty when it is missing or no string.
std::string one_line_at(const json& value, std::string_view key) {
  const auto* text = text_at(value, key);
  return text ? doc::one_line(*text) : std::string();
}

// Accepts JSON integers only: 12.0 and "12" give nothing. An unsigned number above INT64_MAX is
// refused too, since the conversion would turn it into a negative one.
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

// An address without a slash comes back whole, and one that ends in a slash gives an empty string.
std::string last_component(std::string_view address) {
  const auto slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

bool is_film(std::string_view address) {
  const auto lower = unicode::lower(address);
  for (std::string_view end : {".mp4", ".mov", ".webm", ".avi", ".m4v"})
    if (lower.ends_with(end)) return true;
  return false;
}

// Expects a lowered path and may start at any folder boundary, so an extra top folder does no
// harm: "export/messages/inbox/bob_1/message_2.json" fits. Exactly one folder must lie between the
// mailbox and the file, so a JSON file deeper inside the conversation doesn't fit.
const FixedPattern& thread_file() {
  static const FixedPattern pattern(
      R"((?:^|/)messages/(?:inbox|archived_threads|filtered_threads|message_requests|e2ee_cutover)/[^/]+/message_\d+\.json$)");
  return pattern;
}
// Meant for a lowered file name without its folder; the class has no capitals, so a name in its
// original spelling could fail.
const FixedPattern& posts_file() {
  static const FixedPattern pattern(R"(your_posts[a-z0-9_]*\.json)");
  return pattern;
}
const FixedPattern& comments_file() {
  static const FixedPattern pattern(R"(comments(_\d+)?\.json)");
  return pattern;
}

// The name of the folder that directly holds the file: "x/posts/a.json" gives "posts".
std::string_view parent_name(std::string_view lowered) { return archive::file_name(archive::parent(lowered)); }

}  // namespace

// Undoes text in which each UTF-8 byte was stored as a character of its own. "Ã©" is U+00C3
// U+00A9, which become the bytes C3 A9, the UTF-8 form of "é". Text that was right already comes
// back unchanged: a lone "é" would become the byte E9, which isn't valid UTF-8, and a character
// above U+00FF can't stand for one byte.
std::string fix_text(std::string_view text) {
  if (all_ascii(text)) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  for (const char32_t c : unicode::code_points(text)) {
    if (c > 0xFF) return std::string(text);
    bytes += static_cast<char>(c);
  }
  if (!unicode::is_valid_utf8(bytes)) return std::string(text);
  return bytes;
}

// Repairs a whole tree in place: strings, array elements, and the values and names of objects.
// Pointers taken into the tree before the call may dangle afterwards, so look members up only once
// it is done.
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
      if (!renamed && !all_ascii(it.key()) && fix_text(it.key()) != it.key()) renamed = true;
    }
    if (!renamed) return;
    // Member names can't be changed inside the object, so a new one is built, and only when some
    // name really differs. If two names become equal after the repair, the later one's value
    // stays.
    json rebuilt = json::object();
    for (auto it = value.begin(); it != value.end(); ++it) rebuilt[fix_text(it.key())] = std::move(it.value());
    value = std::move(rebuilt);
  }
}

Result<json> read_meta_json(archive::Archive& archive, std::string_view name) {
  auto value = archive.read_json(name);
  if (!value) return fail(value.error());
  fix_json(*value);
  return std::move(*value);
}

// Finds the list of records whatever the file's outer shape: the value itself if it is an array,
// else the first of `members` that holds an array, else the first array among all members. A named
// array wins even when it is empty. The pointers lead into `value`, which must outlive the result.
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
    for (const auto& [name, inner] : value.items()) {
      if (inner.is_array()) {
        take(inner);
        break;
      }
    }
  }
  return out;
}

// Gives nothing for a number that isn't an integer or that local_time can't turn into a time, so a
// later step can rely on showing it.
std::optional<std::chrono::sys_seconds> integer_time(const json& value) {
  const auto seconds = integer(value);
  if (!seconds || !local_time(*seconds)) return std::nullopt;
  return std::chrono::sys_seconds{std::chrono::seconds{*seconds}};
}

// The test sees the lowered name, but the result keeps the original spelling, which is what the
// archive is asked for later.
std::vector<std::string> entries_where(const archive::Archive& archive,
                                       const std::function<bool(std::string_view lowered)>& test) {
  std::vector<std::string> out;
  for (const auto& entry : archive.entries())
    if (test(unicode::lower(entry.name))) out.push_back(entry.name);
  return out;
}

bool is_html_export(const archive::Archive& archive) {
  return !entries_where(archive, [](std::string_view lowered) { return lowered.ends_with("message_1.html"); }).empty();
}

// Makes one line for a photo or film, in one of three forms: a link to the saved copy, a link to
// the web address when nothing was saved and the address starts with "http", or plain words saying
// that it isn't in the export. `prefix` has to lead from the page that will hold the line to
// `folder`, as with "media/" for a page beside the media folder.
Result<std::string> media_line(const Drive& drive, Media& media, const json& value, const VPath& folder,
                               std::string_view prefix, bool captions, Report& report) {
  const auto* uri = text_at(value, "uri");
  const std::string address = uri ? *uri : std::string();
  Mtime created;
  if (auto seconds = integer_member(value, "creation_timestamp")) created = *seconds;
  std::string caption;
  if (captions) {
    caption = one_line_at(value, "description");
    // The title stands in only when the description is missing or empty.
    if (caption.empty()) caption = one_line_at(value, "title");
  }
  const std::string_view symbol = is_film(address) ? "\U0001F3AC" : "\U0001F4F7";
  auto saved = media.save(drive, address, folder, created, report);
  if (!saved) return fail(saved.error());
  if (*saved) return fmt::format("{} {}", symbol, doc::link(caption.empty() ? **saved : caption, std::string(prefix) + **saved));
  if (address.starts_with("http"))
    return fmt::format("{} {}", symbol, doc::link(caption.empty() ? std::string("a photo") : caption, address));
  return fmt::format("{} {} (not in the export)", symbol, caption.empty() ? last_component(address) : caption);
}

// Gives an empty optional, not an error, for a record without a usable time or with nothing to
// show; the caller passes over it. Errors come only from building the media path or saving media.
Result<std::optional<LedgerLine>> post_line(const Drive& drive, Media& media, const json& record, const VPath& posts,
                                            Report& report) {
  const auto* stamp = member(record, "timestamp");
  const auto time = stamp ? integer_time(*stamp) : std::nullopt;
  if (!time) return std::nullopt;

  std::string text;
  if (const auto* data = member(record, "data"); data && data->is_array()) {
    for (const auto& element : *data) {
      if (const auto* post = text_at(element, "post")) {
        // The first "post" string ends the search, even if nothing is left of it after stripping.
        text = std::string(doc::strip(*post));
        break;
      }
    }
  }
  const std::string title = one_line_at(record, "title");

  std::vector<std::string> extra;
  // One post can name the same place in several attachments; the set lets it show once.
  std::set<std::string> places;
  if (const auto* attachments = member(record, "attachments"); attachments && attachments->is_array()) {
    for (const auto& attachment : *attachments) {
      const auto* data = member(attachment, "data");
      if (!data || !data->is_array()) continue;
      for (const auto& element : *data) {
        if (const auto* media_value = member(element, "media")) {
          auto into = vpath::join(posts, "media");
          if (!into) return fail(into.error());
          auto line = media_line(drive, media, *media_value, *into, "media/", true, report);
          if (!line) return fail(line.error());
          extra.push_back(std::move(*line));
        }
        if (const auto* url = string_at(element, {"external_context", "url"})) {
          const auto* name = string_at(element, {"external_context", "name"});
          extra.push_back("\U0001F517 " + doc::link(name ? *name : *url, *url));
        }
        if (const auto* place = string_at(element, {"place", "name"})) {
          auto shown = doc::one_line(*place);
          if (places.insert(shown).second) extra.push_back("\U0001F4CD " + shown);
        }
        if (const auto* event = string_at(element, {"life_event", "title"}))
          extra.push_back("\U0001F389 " + doc::one_line(*event));
      }
    }
  }

  std::vector<std::string> tagged;
  if (const auto* tags = member(record, "tags"); tags && tags->is_array()) {
    for (const auto& tag : *tags)
      if (const auto* name = text_at(tag, "name")) tagged.push_back(doc::one_line(*name));
  }

  std::string line;
  // The first line is the post's text, else its title in italics, else "_A post_" when there are
  // only attachments. A title beside a text isn't shown, though it still counts in the key.
  if (!text.empty()) {
    line = block(text);
  } else if (extra.empty() && title.empty()) {
    return std::nullopt;
  } else {
    line = title.empty() ? std::string("_A post_") : fmt::format("_{}_", title);
  }
  if (!tagged.empty()) line += fmt::format(" \u2014 with {}", fmt::join(tagged, ", "));
  for (const auto& more : extra) line += "\n  " + more;
  // The key is the time in seconds and a hash of title and text, so the same post met in two files
  // gets the same key. Attachments stay out of it, and a photo that is missing from one export
  // doesn't make a different post.
  return LedgerLine{*time, fmt::format("{}|{}", time->time_since_epoch().count(), fnv1a_hex(title + "\n" + text)),
                    std::move(line)};
}

// Works like post_line, but the words sit one level deeper, in the "comment" member of the first
// data element that has one, and only media attachments are shown.
Result<std::optional<LedgerLine>> comment_line(const Drive& drive, Media& media, const json& record,
                                               const VPath& comments, Report& report) {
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
    if (const auto* words = text_at(*comment, "comment")) text = std::string(doc::strip(*words));
  }
  const json* stamp = member(record, "timestamp");
  // The time inside the comment is used only when the record has no "timestamp" member at all; one
  // that is present but unusable drops the record.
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
  // Checked after the attachments, because a comment may consist of a photo alone.
  if (text.empty() && lines.empty()) return std::nullopt;

  std::string line = text.empty() ? std::string("_A photo_") : block(text);
  if (const auto title = one_line_at(record, "title"); !title.empty()) line += fmt::format(" \u2014 _{}_", title);
  if (comment) {
    if (const auto* group = text_at(*comment, "group")) line += " \u00b7 in " + doc::one_line(*group);
  }
  for (const auto& more : lines) line += "\n  " + more;
  // Title, group and media stay out of the key, so a change in them alone leaves it as it was.
  return LedgerLine{*time, fmt::format("{}|{}", time->time_since_epoch().count(), fnv1a_hex(text)), std::move(line)};
}

// Sorts the entries into conversations first and then writes them one by one. The result tells
// whether the archive held any conversation, not whether something was written. `skipping` may be
// null, and then each conversation is processed.
Result<bool> import_meta_chats(const Drive& drive, archive::Archive& archive, Media& media, Chats& chats,
                               const VPath& folder, Report& report, steps::Steps* skipping) {
  std::map<std::string, std::vector<std::string>> threads;
  std::vector<std::string> secure;
  for (const auto& entry : archive.entries()) {
    const auto lowered = unicode::lower(entry.name);
    if (thread_file().found_in(lowered)) {
      // The folder name alone makes the group, so message_1.json and message_2.json of one
      // conversation are written together. Equal folder names in the inbox and the archived
      // threads fall into one group as well.
      threads[std::string(archive::file_name(archive::parent(entry.name)))].push_back(entry.name);
    } else if (parent_name(lowered) == "messages" && lowered.ends_with(".json")) {
      secure.push_back(entry.name);
    }
  }

  bool any = false;
  for (const auto& [name, files] : threads) {
    // Set before the skip, so that an archive whose conversations are all unchanged still counts
    // as holding chats.
    any = true;
    const auto step = "chat " + name;
    if (skipping && skipping->skip(archive, step, files, report)) continue;
    // Made before the step adds anything to the report, and handed to done at its end.
    steps::Watch watch(report);
    std::vector<json> values;
    for (const auto& file : files) {
      auto value = archive.read_json(file);
      if (!value) {
        report.warnings.push_back(value.error().message());
        // One unreadable file costs only its own messages; the others of the conversation are
        // still written.
        continue;
      }
      fix_json(*value);
      values.push_back(std::move(*value));
    }
    if (auto written = write_meta_chat(drive, media, chats, folder, step, values, report); !written)
      return fail(written.error());
    if (skipping) {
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
    const auto* messages = member(*value, "messages");
    // Other JSON files can lie in the same folder, so only one with a message array and a thread
    // name or participants is taken as a conversation.
    if (!messages || !messages->is_array() || (!member(*value, "threadName") && !member(*value, "participants")))
      continue;
    auto stem = std::string(archive::file_name(file));
    // The name passed the ".json" test when it was collected, so there are five characters to cut.
    stem.resize(stem.size() - 5);  // ".json", in whatever letter case
    std::vector<json> values;
    values.push_back(std::move(*value));
    // The different label keeps this conversation apart from a thread folder of the same name,
    // which is labelled "chat ...".
    if (auto written = write_meta_chat(drive, media, chats, folder, "secure chat " + stem, values, report); !written)
      return fail(written.error());
    any = true;
  }
  return any;
}

// Merges the files of one conversation into one Thread and hands it to Chats. `label` is the
// conversation's identity, used for the folder lookup and as the thread id, so it must stay the
// same from one import to the next; the title may change.
Status write_meta_chat(const Drive& drive, Media& media, Chats& chats, const VPath& folder, std::string_view label,
                       const std::vector<json>& values, Report& report) {
  json participants = json::array();
  std::vector<std::string> names;
  if (!values.empty()) {
    // Only the first file is asked for the participants. An element is either a plain string or an
    // object with a "name".
    if (const auto* listed = member(values.front(), "participants"); listed && listed->is_array()) {
      for (const auto& element : *listed) {
        if (element.is_string()) {
          names.push_back(doc::one_line(element.get_ref<const std::string&>()));
        } else if (const auto* name = text_at(element, "name")) {
          if (auto shown = doc::one_line(*name); !shown.empty()) names.push_back(std::move(shown));
        }
      }
    }
  }
  for (const auto& name : names) participants.push_back(name);

  std::string title;
  // The first file that gives a title which isn't empty decides; within a file "title" goes before
  // "threadName". Without any, the participants' names are joined, and without names it is "Chat".
  for (const auto& value : values) {
    const auto* named = text_at(value, "title");
    if (!named) named = text_at(value, "threadName");
    if (named) title = doc::one_line(*named);
    if (!title.empty()) break;
  }
  if (title.empty()) title = names.empty() ? std::string("Chat") : fmt::format("{}", fmt::join(names, ", "));

  std::vector<const json*> messages;
  for (const auto& value : values)
    for (const auto* message : records(value, {"messages"})) messages.push_back(message);
  // Returning before the folder is asked for means that a conversation without messages claims
  // none.
  if (messages.empty()) return {};

  auto place = chats.folder(label, folder, title);
  if (!place) return fail(place.error());

  Thread thread;
  thread.id = std::string(label);
  thread.title = title;
  thread.extra = {{"participants", participants}};
  for (const auto* message : messages) {
    std::optional<std::int64_t> raw;
    // The "timestamp" member is read only when "timestamp_ms" is absent, not when it is unusable.
    if (const auto* ms = member(*message, "timestamp_ms")) {
      raw = integer(*ms);
    } else if (const auto* seconds = member(*message, "timestamp")) {
      raw = integer(*seconds);
    }
    if (!raw || *raw <= 0) continue;
    // Either member may hold seconds or milliseconds, so the size decides: 1,700,000,000 is below
    // the limit and stays, while 1,700,000,000,123 is divided down to 1,700,000,000.
    const std::int64_t seconds = *raw < 100'000'000'000 ? *raw : *raw / 1000;

    const std::string* sender_text = text_at(*message, "sender_name");
    if (!sender_text) sender_text = text_at(*message, "senderName");
    std::string sender = sender_text ? doc::one_line(*sender_text) : std::string();
    if (sender.empty()) sender = "Someone";

    std::string text;
    // A "content" member that is no string leaves the text empty; "text" isn't tried then.
    if (const auto* content = member(*message, "content")) {
      if (content->is_string()) text = content->get<std::string>();
    } else if (const auto* words = text_at(*message, "text")) {
      text = *words;
    }
    text = std::string(doc::strip(text));

    std::vector<std::pair<std::string, Mtime>> attachments;
    // The order of the kinds fixes the order of the addresses, which go into the message key.
    // Changing it would give messages with several kinds of attachment new keys.
    for (std::string_view kind : {"photos", "videos", "audio_files", "files", "gifs", "media"}) {
      const auto* list = member(*message, kind);
      if (!list || !list->is_array()) continue;
      for (const auto& element : *list) {
        const auto* uri = text_at(element, "uri");
        if (!uri) continue;
        Mtime created;
        if (const auto* stamp = member(element, "creation_timestamp")) {
          if (auto value = integer(*stamp)) created = *value;
        }
        attachments.emplace_back(*uri, created);
      }
    }
    if (const auto* sticker = string_at(*message, {"sticker", "uri"})) attachments.emplace_back(*sticker, std::nullopt);

    std::string extra;
    std::vector<std::string> files;
    std::vector<std::string> addresses;
    for (const auto& [address, created] : attachments) {
      // Each address is noted whether or not its file is found, so the key is the same for an
      // export with media and one without.
      addresses.push_back(address);
      auto saved = media.save(drive, address, *place, created, report);
      if (!saved) return fail(saved.error());
      if (*saved) {
        files.push_back(std::move(**saved));
      } else {
        extra += fmt::format("\n\U0001F4CE {} (not in the export)", last_component(address));
      }
    }
    bool shared = false;
    if (const auto* link = string_at(*message, {"share", "link"})) {
      shared = true;
      std::string label_text;
      if (const auto* words = string_at(*message, {"share", "share_text"})) label_text = doc::one_line(*words);
      extra += "\n\U0001F517 " + doc::link(label_text.empty() ? *link : label_text, *link);
      if (const auto* owner = string_at(*message, {"share", "original_content_owner"}))
        extra += " \u2014 from @" + doc::one_line(*owner);
    }
    // A text such as "Ann sent an attachment." says nothing once the link or file itself is shown,
    // so it is dropped from the body. It stays when there is nothing to show in its place.
    const bool only_a_notice = text.ends_with("sent an attachment.") && (shared || !attachments.empty());
    // Each piece of `extra` starts with a line break, which has to go when no text stands before
    // it.
    const std::string body(doc::strip(only_a_notice ? extra : text + extra));
    if (body.empty() && files.empty()) continue;

    // The key uses the raw time, so two messages in the same second stay apart when the export
    // gives milliseconds. The same message in two files gets one key, and the later copy replaces
    // the earlier. It has to be built before `sender` is moved away on the next line.
    auto key = fmt::format("{}|{}", *raw, fnv1a_hex(fmt::format("{}\n{}\n{}", sender, text, fmt::join(addresses, "\n"))));
    thread.messages[std::move(key)] = Said{seconds, std::move(sender), body, std::move(files), std::nullopt};
  }
  return chats.write(*place, std::move(thread), report);
}

Result<Report> import(const Drive& drive, archive::Archive& archive, const Target& target) {
  // The account name the profile gives: its first e-mail address, else the full name.
  std::optional<std::string> found;
  for (const auto& name : archive.matching([](std::string_view last) { return last == "profile_information.json"; })) {
    // A profile that can't be read is no error: the account is then chosen without a name from the
    // export.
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
          if (auto trimmed = doc::strip(*named); !trimmed.empty()) found = std::string(trimmed);
        }
      }
    }
    // Only the first matching profile file is looked at, whether or not it gave a name.
    break;
  }

  const auto account = ingest::account(target, found);
  auto source = source_folder(drive, target.vault, "facebook", account);
  if (!source) return fail(source.error());
  // Vault and account are part of each state name below, so imports into another vault or from
  // another account keep their own state.
  const auto prefix = fmt::format("facebook {} {}", target.vault, account);
  Report report;
  Media media(archive);

  // An unchanged conversation, or all posts or comments unchanged, are passed over when
  // imported again.
  auto passed = steps::Steps::load(drive, prefix + " steps");
  if (!passed) return fail(passed.error());
  auto chats = Chats::load(drive, prefix + " chats", "Messenger", true);
  if (!chats) return fail(chats.error());
  auto messages = vpath::join(*source, "messages");
  if (!messages) return fail(messages.error());
  auto any_chat = import_meta_chats(drive, archive, media, *chats, *messages, report, &*passed);
  if (!any_chat) return fail(any_chat.error());
  // Saved before posts and comments are touched, so an error in those parts doesn't lose the state
  // of chats already written.
  if (auto saved = chats->save(); !saved) return fail(saved.error());

  const auto posts_files = entries_where(archive, [](std::string_view lowered) {
    // Both folder and file name must fit: "posts/your_posts_1.json" is taken, the same file name
    // in another folder isn't.
    return parent_name(lowered) == "posts" && posts_file().matches(archive::file_name(lowered));
  });
  auto posts = vpath::join(*source, "posts");
  if (!posts) return fail(posts.error());
  if (!posts_files.empty() && !passed->skip(archive, "posts", posts_files, report)) {
    steps::Watch watch(report);
    // One ledger collects the records of all post files, so an export split into several files is
    // written in one go.
    ledger::Ledger posts_ledger;
    posts_ledger.name = prefix + " posts";
    for (const auto& name : posts_files) {
      auto value = read_meta_json(archive, name);
      // Unlike a chat file, an unreadable post file ends the import, and it does so before the
      // ledger is written.
      if (!value) return fail(value.error());
      for (const auto* record : records(*value, {"status_updates"})) {
        auto line = post_line(drive, media, *record, *posts, report);
        if (!line) return fail(line.error());
        if (*line) posts_ledger.add((*line)->at, std::move((*line)->key), std::move((*line)->line));
      }
    }
    if (auto written = std::move(posts_ledger).write(drive, *posts, "Posts", kService, report); !written)
      return fail(written.error());
    // Marked as done only after the write succeeded; marked earlier, a failed write could be
    // passed over at the next import.
    if (auto kept = passed->done(archive, "posts", posts_files, watch, report); !kept) return fail(kept.error());
  }

  const auto comments_files = entries_where(archive, [](std::string_view lowered) {
    const auto parent = parent_name(lowered);
    // The folder goes by either of two names, and both are accepted.
    return (parent == "comments" || parent == "comments_and_reactions") &&
           comments_file().matches(archive::file_name(lowered));
  });
  auto comments = vpath::join(*source, "comments");
  if (!comments) return fail(comments.error());
  if (!comments_files.empty() && !passed->skip(archive, "comments", comments_files, report)) {
    steps::Watch watch(report);
    ledger::Ledger comments_ledger;
    comments_ledger.name = prefix + " comments";
    for (const auto& name : comments_files) {
      auto value = read_meta_json(archive, name);
      if (!value) return fail(value.error());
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

  // This tests what was found, not what was written, so importing the same export again with all
  // steps skipped is still a success.
  if (!*any_chat && posts_files.empty() && comments_files.empty()) {
    if (is_html_export(archive))
      return fail(error::Import{"this Facebook export is in HTML: download it again and pick JSON as the format"});
    return fail(error::Import{"this doesn't look like a Facebook export: in Export your information (once Download "
                              "your information) pick JSON, then import the .zip"});
  }
  // The step marks are saved last, once the chats, posts and comments they speak of have been
  // written.
  if (auto saved = passed->save(); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::facebook
