/*
 * Turns an X archive into a ledger of posts, a ledger of liked posts and a set of conversation
 * threads, filed under one source folder per account. `import` drives it: the account record comes
 * first because its user name picks the folder and the links, then posts, long-form notes and
 * people's names are gathered in memory before anything is written. The helpers above it peel off
 * the script around each JSON file, read identifiers and dates leniently, and turn short links
 * into full ones. `NoteTweets` supplies the full wording of shortened posts, and `People` supplies
 * the names shown in conversations. One `Report` is passed through the steps and collects the
 * warnings.
 */
#include "pemrik_core/ingest/twitter.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/dates.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <set>

namespace pemrik_core::ingest::twitter {
namespace {

using nlohmann::json;
using json_fields::member;
using json_fields::text_at;

constexpr std::string_view kService = "X";
// Posts give their time in this fixed form, as in "Wed Oct 10 20:19:24 +0000 2018"; the other
// dates here are RFC 3339 and go through `seconds_of`.
constexpr std::string_view kPostTime = "%a %b %d %H:%M:%S %z %Y";

// Covers tweet.js, tweets.js and numbered parts such as tweets-part1.js. The pattern is a
// function-local static, so it is built once, on first use.
const FixedPattern& posts_file() {
  static const FixedPattern pattern(R"(tweets?(-part\d+)?\.js)");
  return pattern;
}
const FixedPattern& likes_file() {
  static const FixedPattern pattern(R"(like(-part\d+)?\.js)");
  return pattern;
}
const FixedPattern& messages_file() {
  static const FixedPattern pattern(R"(direct-messages(-group)?(-part\d+)?\.js)");
  return pattern;
}
const FixedPattern& notes_file() {
  static const FixedPattern pattern(R"(note-tweets?(-part\d+)?\.js)");
  return pattern;
}

// Follows nested keys and gives null at the first one that is missing. The result points into
// `value`, so it is good only while that JSON lives unchanged.
const json* at_path(const json& value, std::initializer_list<std::string_view> keys) {
  const json* here = &value;
  for (const auto key : keys) {
    here = member(*here, key);
    if (here == nullptr) return nullptr;
  }
  return here;
}

// The record itself, or the member that wraps it.
const json& unwrap(const json& record, std::string_view wrapper) {
  // Returns a reference into `record` in both cases, so the record must outlive it.
  if (const auto* inner = member(record, wrapper)) return *inner;
  return record;
}

// Copies the text piece by piece, going left to right, and never searches what it has just
// inserted, so a replacement that contains `what` can't loop.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty `what` would be found at every position without moving `at` forward, and the loop
  // would not end.
  if (what.empty()) return;
  std::string out;
  std::size_t at = 0;
  while (true) {
    const auto found = text.find(what, at);
    if (found == std::string::npos) break;
    out.append(text, at, found - at);
    out += with;
    at = found + what.size();
  }
  // `at` is still 0 only when nothing was found, since each match moves it past at least one
  // character; the text is then left as it is.
  if (at == 0) return;
  out.append(text, at, std::string::npos);
  text = std::move(out);
}

// Short links in the text replaced by their full addresses.
void expand(std::string& text, const json* urls, std::string_view short_key, std::string_view long_key) {
  if (!urls || !urls->is_array()) return;
  for (const auto& url : *urls) {
    // The qualified name is needed because the parameter `text` hides the function. An entry
    // lacking either address is passed over, and its short link stays in the text.
    const auto from = twitter::text(url, short_key);
    const auto to = twitter::text(url, long_key);
    if (from && to) replace_all(text, *from, *to);
  }
}

// With a user the address is "{user}/status/{id}" under the site; without one it takes the
// "i/web/status" form, which needs only the identifier.
std::string status_address(std::optional<std::string_view> user, std::string_view id) {
  if (user) return fmt::format("{}/{}/status/{}", hosts::kX.web, *user, id);
  return fmt::format("{}/i/web/status/{}", hosts::kX.web, id);
}

// The first characters of a text, counted as code points.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    // The first byte of a UTF-8 sequence tells its length: 0xC3 starts two bytes, 0xE2 three, 0xF0
    // four. Cutting by whole sequences keeps a character from being split.
    const auto lead = static_cast<unsigned char>(text[at]);
    at += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  }
  // A sequence broken off at the end of the text can push `at` past the size, hence the clamp.
  return text.substr(0, std::min(at, text.size()));
}

std::size_t character_count(std::string_view text) { return unicode::code_points(text).size(); }

// `NoteTweets::find` puts both the post and the note through this, so entities and line breaks
// can't make equal wording differ.
std::string decoded_line(std::string_view text) { return filing::doc::one_line(extract::unescape_html(text)); }

// The text a post carries: "full_text" when present, else "text"; empty when that isn't a string.
std::string source_text(const json& post) {
  const json* chosen = member(post, "full_text");
  if (!chosen) chosen = member(post, "text");
  return chosen && chosen->is_string() ? chosen->get<std::string>() : std::string();
}

// Rounds down to the whole second, so 12:00:00.900 becomes 12:00:00; notes are indexed by this
// second.
std::optional<std::int64_t> seconds_of(std::string_view rfc3339_text) {
  const auto at = dates::rfc3339(rfc3339_text);
  if (!at) return std::nullopt;
  return std::chrono::floor<std::chrono::seconds>(*at).time_since_epoch().count();
}

// The identifier's date: X identifiers since November 2010 carry their milliseconds.
std::optional<std::chrono::sys_seconds> id_time(std::string_view id) {
  // `from_chars` takes no leading plus sign, so it is dropped first.
  if (id.starts_with('+')) id.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), value);
  // The whole text must be digits that fit 64 bits: "12a", an empty text and an overflowing number
  // give no date. Values below the threshold are refused too, as they would otherwise be read as a
  // moment just after the starting point.
  if (ec != std::errc() || end != id.data() + id.size() || id.empty() || value < 1'000'000'000'000ull)
    return std::nullopt;
  // The low 22 bits aren't part of the time. For 4194304000000 the shift leaves 1000000 ms, which
  // gives 1288835974657 ms and so second 1288835974. The shifted value is below 2^42, so the sum
  // can't overflow.
  const std::int64_t ms = static_cast<std::int64_t>(value >> 22) + 1288834974657;
  const auto seconds = ms / 1000;
  // A moment the calendar can't show in local time counts as undated.
  if (!calendar::local_time(seconds)) return std::nullopt;
  return std::chrono::sys_seconds{std::chrono::seconds{seconds}};
}

}  // namespace

// Gives a string member as one line, and nothing when it is missing or ends up empty, so callers
// need only one test for both cases.
std::optional<std::string> text(const json& value, std::string_view key) {
  const auto* found = text_at(value, key);
  if (!found) return std::nullopt;
  auto shown = filing::doc::one_line(*found);
  if (shown.empty()) return std::nullopt;
  return shown;
}

// Identifiers appear both as numbers and as strings, and both become text here so that they
// compare equal: 42 and " 42 " both give "42". Blank strings and other JSON types give nothing.
std::optional<std::string> id_text(const json& value) {
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return value.dump();
  if (value.is_string()) {
    const auto trimmed = filing::doc::strip(value.get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// Gives the last part of an address: "media/abc.jpg?name=large" becomes "abc.jpg". The query goes
// first so that a slash inside it isn't taken for the last one. An address ending in a slash gives
// an empty name, which callers must expect.
std::string url_file(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  const auto slash = address.rfind('/');
  return std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
}

// The archive's files are scripts that assign a JSON value: `window.a.b = [1];` becomes `[1]`.
// Text without the "window." start is parsed as plain JSON, and text that has it but no equals
// sign is refused.
std::optional<json> script_json(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  while (text.starts_with(kMark)) text.remove_prefix(kMark.size());
  // Leading marks and spaces must be gone before the "window." test, which looks only at the very
  // start.
  text = filing::doc::strip(text);
  if (text.starts_with("window.")) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    text = text.substr(equals + 1);
  }
  text = filing::doc::strip(text);
  while (text.ends_with(';')) text.remove_suffix(1);
  auto value = filing::json_stream::parse(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Passes on the archive's own error, or names the file when its text isn't a readable script. How
// serious that is depends on the caller: `import` ignores it for the account record, warns for
// posts, notes and messages, and stops for likes.
Result<json> read_script(filing::archive::Archive& archive, std::string_view name) {
  auto text = archive.read_text(name);
  if (!text) return fail(text.error());
  auto value = script_json(*text);
  if (!value) return fail(error::Import{fmt::format("{} can't be read", name)});
  return std::move(*value);
}

// Files one note under its identifier and, when it has a readable creation time, under that second
// as well. A note without an identifier or text is dropped; one without a time can still be found
// by identifier.
void NoteTweets::add(const json& element) {
  const json& note = unwrap(element, "noteTweet");
  if (!note.is_object()) return;
  const auto* id_value = member(note, "noteTweetId");
  const auto id = id_value ? id_text(*id_value) : std::nullopt;
  const auto* core_text = at_path(note, {"core", "text"});
  if (!id || !core_text || !core_text->is_string()) return;
  // The text is kept twice: `text` stays as exported for comparing with posts, whose links are
  // still short, while `full_text` gets the full links and is what the reader sees.
  NoteTweet tweet{core_text->get<std::string>(), core_text->get<std::string>()};
  expand(tweet.full_text, at_path(note, {"core", "urls"}), "shortUrl", "expandedUrl");
  if (const auto created = text(note, "createdAt")) {
    // A list, since several notes can be created within one second.
    if (const auto second = seconds_of(*created)) by_second[*second].push_back(*id);
  }
  by_id[*id] = std::move(tweet);
}

// Finds the note of a post that doesn't name one, by time and opening words. The returned pointer
// leads into `by_id`, so it holds only while that entry stays.
const NoteTweet* NoteTweets::find(std::string_view post_text, std::int64_t second) const {
  // At most 40 characters are compared, and a closing ellipsis is cut because the full note
  // continues there instead. "Hello brave new world…" is thus matched as "Hello brave new world".
  std::string prefix(first_characters(decoded_line(post_text), 40));
  while (prefix.ends_with("\u2026")) prefix.resize(prefix.size() - 3);
  prefix = std::string(filing::doc::strip(prefix));
  // Fewer than 10 characters could begin many notes, so such a post gets none.
  if (character_count(prefix) < 10) return nullptr;
  // The post and its note may be stamped a second apart, so the neighbouring seconds count too,
  // the earlier one first.
  for (const std::int64_t at : {second - 1, second, second + 1}) {
    const auto listed = by_second.find(at);
    if (listed == by_second.end()) continue;
    for (const auto& id : listed->second) {
      const auto note = by_id.find(id);
      if (note != by_id.end() && decoded_line(note->second.text).starts_with(prefix)) return &note->second;
    }
  }
  return nullptr;
}

// Falls back in steps: "Someone" without an identifier, "@name" when the name is known, otherwise
// "user 123".
std::string People::name(const std::optional<std::string>& id) const {
  if (!id) return "Someone";
  if (const auto known = names.find(*id); known != names.end()) return "@" + known->second;
  return "user " + *id;
}

// Goes through the events twice. The first pass gathers the participants and the latest name,
// which decide the folder and title; the second builds the messages and saves their files into
// that folder. A conversation without an identifier, or with no messages left, succeeds without
// writing a thread.
Status write_conversation(const Drive& drive, threads::Media& media, threads::Chats& chats, const VPath& folder,
                          const json& conversation, const People& people, filing::Report& report) {
  const auto id = text(conversation, "conversationId");
  if (!id) return {};
  // Static so that `events` can refer to a lasting empty array when the conversation has no
  // message list.
  static const json kNone = json::array();
  const auto* listed = member(conversation, "messages");
  const json& events = listed && listed->is_array() ? *listed : kNone;

  const auto ids_of = [](const json* list, std::set<std::string>& into) {
    if (!list || !list->is_array()) return;
    for (const auto& value : *list)
      if (auto found = id_text(value)) into.insert(std::move(*found));
  };
  const auto id_member = [](const json& value, std::string_view key) -> std::optional<std::string> {
    const auto* found = member(value, key);
    return found ? id_text(*found) : std::nullopt;
  };

  // A set, so that a person seen in many events is listed once and the order doesn't depend on the
  // events.
  std::set<std::string> participants;
  // A conversation identifier such as "111-222" names its two people, who are thus known even if
  // one never wrote. One without a dash adds nobody.
  if (const auto dash = id->find('-'); dash != std::string::npos) {
    participants.insert(id->substr(0, dash));
    participants.insert(id->substr(dash + 1));
  }
  std::optional<std::string> name;
  std::string named_at;
  for (const auto& event : events) {
    if (const auto* created = member(event, "messageCreate")) {
      if (auto sender = id_member(*created, "senderId")) participants.insert(std::move(*sender));
      if (auto recipient = id_member(*created, "recipientId")) participants.insert(std::move(*recipient));
    }
    if (const auto* joined = member(event, "joinConversation")) ids_of(member(*joined, "participantsSnapshot"), participants);
    if (const auto* joined = member(event, "participantsJoin")) ids_of(member(*joined, "userIds"), participants);
    if (const auto* renamed = member(event, "conversationNameUpdate")) {
      const auto new_name = text(*renamed, "name");
      const auto created = text(*renamed, "createdAt");
      // The latest rename wins, whatever the order of events. The times are compared as text,
      // which follows time order for RFC 3339 stamps of the same form.
      if (new_name && created && (!name || *created > named_at)) {
        name = new_name;
        named_at = *created;
      }
    }
  }

  json others = json::array();
  std::vector<std::string> other_names;
  for (const auto& participant : participants) {
    // The account's owner is left out of the title; when the owner's identifier is unknown, they
    // are listed like anyone else.
    if (people.me && participant == *people.me) continue;
    other_names.push_back(people.name(participant));
    others.push_back(other_names.back());
  }
  // The given name comes first, then the others' names joined by commas, then a plain word, so the
  // title is never blank.
  const std::string called = name                  ? *name
                             : !other_names.empty() ? fmt::format("{}", fmt::join(other_names, ", "))
                                                    : std::string("Conversation");

  // Asked for before the messages are read, because their files are saved into this folder.
  auto place = chats.folder("conversation " + *id, folder, called);
  if (!place) return fail(place.error());

  threads::Thread thread;
  thread.id = "conversation " + *id;
  thread.title = "Messages with " + called;
  thread.extra = {{"participants", others}};
  for (const auto& event : events) {
    const auto* created = member(event, "messageCreate");
    if (!created) {
      // Of the events that aren't messages, only renames become an entry; joins have already
      // served their purpose in the first pass.
      const auto* renamed = member(event, "conversationNameUpdate");
      if (!renamed) continue;
      const auto new_name = text(*renamed, "name");
      const auto at_text = text(*renamed, "createdAt");
      const auto at = at_text ? seconds_of(*at_text) : std::nullopt;
      if (!new_name || !at) continue;
      // Renames are keyed by their time text with a word in front, which keeps them apart from
      // messages keyed by a bare number.
      thread.messages["name " + *at_text] =
          threads::Said{*at, people.name(id_member(*renamed, "initiatingUserId")),
                         fmt::format("_named the conversation \u201c{}\u201d_", *new_name), {}, std::nullopt};
      continue;
    }
    const auto message_id = id_member(*created, "id");
    const auto at_text = text(*created, "createdAt");
    const auto at = at_text ? seconds_of(*at_text) : std::nullopt;
    // Checked before any file is saved, so a message that can't be filed leaves no files behind.
    if (!message_id || !at) continue;
    const auto* words = text_at(*created, "text");
    std::string said = words ? *words : std::string();
    // Links are expanded before the entities are decoded, so entities inside the inserted
    // addresses are decoded as well.
    expand(said, member(*created, "urls"), "url", "expanded");
    said = extract::unescape_html(filing::doc::strip(said));
    std::vector<std::string> files;
    if (const auto* urls = member(*created, "mediaUrls"); urls && urls->is_array()) {
      for (const auto& address : *urls) {
        if (!address.is_string()) continue;
        // The archive names a message's file by message and address: message 42 with an address
        // ending in "abc.jpg" has "42-abc.jpg".
        const auto file = fmt::format("{}-{}", *message_id, url_file(address.get_ref<const std::string&>()));
        auto saved = media.save(drive, file, *place, *at, report);
        // An error ends the import, whereas an empty result only means the archive lacks the file,
        // which the text then says.
        if (!saved) return fail(saved.error());
        if (*saved) {
          files.push_back(std::move(**saved));
        } else {
          said += "\n\U0001F4F7 a photo or video that's not in the archive";
        }
      }
    }
    // Trimmed again because a note about a lacking file starts with a line break, which would lead
    // the text when the message has no words.
    said = std::string(filing::doc::strip(said));
    if (said.empty() && files.empty()) continue;
    thread.messages[*message_id] = threads::Said{*at, people.name(id_member(*created, "senderId")), std::move(said),
                                                  std::move(files), std::nullopt};
  }
  if (thread.messages.empty()) return {};
  return chats.write(*place, std::move(thread), report);
}

// Returns the report, or the first error that can't be passed over. Unreadable post, note and
// message files become warnings, so the rest of the archive is still filed.
Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  bool found = false;
  // The account record: its user name names the account folder.
  std::optional<std::string> username, account_id;
  for (const auto& name : archive.matching([](std::string_view last) { return last == "account.js"; })) {
    found = true;
    // Without a readable account record both values stay empty, and the import goes on with links
    // that need no user name.
    if (auto value = read_script(archive, name)) {
      if (const auto* record = value->is_array() && !value->empty() ? member(value->front(), "account") : nullptr) {
        username = text(*record, "username");
        if (const auto* id_value = member(*record, "accountId")) account_id = id_text(*id_value);
      }
    }
    break;
  }

  const auto account = filing::account(target, username);
  auto source = filing::source_folder(drive, target.vault, "x", account);
  if (!source) return fail(source.error());
  // Starts the names of both ledgers and of the chats, keeping different vaults and accounts
  // apart.
  const auto prefix = fmt::format("x {} {}", target.vault, account);
  filing::Report report;
  threads::Media media(archive);

  // Reads every file of a kind whose value is an array; a file that can't be read is a warning.
  const auto read_all = [&](const FixedPattern& kind, const std::function<void(json&)>& each) {
    // The result says whether files of this kind exist, not whether they could be read. Elements
    // are handed over as changeable so that the caller can move them out.
    const auto names = archive.matching([&](std::string_view last) { return kind.matches(last); });
    for (const auto& name : names) {
      auto value = read_script(archive, name);
      if (!value) {
        report.warnings.push_back(value.error().message());
        continue;
      }
      if (!value->is_array()) continue;
      for (auto& element : *value) each(element);
    }
    return !names.empty();
  };

  // Kept in memory because they are walked twice: for people's names and for the ledger.
  std::vector<json> posts_records;
  if (read_all(posts_file(), [&](json& element) { posts_records.push_back(std::move(element)); })) found = true;
  NoteTweets notes;
  // The result is ignored on purpose of the final check: notes alone don't make `found` true.
  read_all(notes_file(), [&](json& element) { notes.add(element); });

  People people;
  people.me = account_id;
  if (account_id && username) people.names[*account_id] = *username;
  // Conversations carry only numbers for people, so names are learnt from mentions and replies in
  // the posts. A later name for the same identifier replaces an earlier one.
  for (const auto& record : posts_records) {
    const json& post = unwrap(record, "tweet");
    if (const auto* mentions = at_path(post, {"entities", "user_mentions"}); mentions && mentions->is_array()) {
      for (const auto& mention : *mentions) {
        if (!mention.is_object()) continue;
        std::optional<std::string> mentioned;
        if (const auto* value = member(mention, "id_str")) {
          if (value->is_number_integer()) mentioned = value->dump();
          else if (value->is_string()) {
            if (auto trimmed = filing::doc::strip(value->get_ref<const std::string&>()); !trimmed.empty())
              mentioned = std::string(trimmed);
          }
        }
        const auto screen = text(mention, "screen_name");
        if (mentioned && screen) people.names[*mentioned] = *screen;
      }
    }
    const auto* reply_user = member(post, "in_reply_to_user_id_str");
    const auto reply_id = reply_user ? id_text(*reply_user) : std::nullopt;
    const auto reply_screen = text(post, "in_reply_to_screen_name");
    if (reply_id && reply_screen) people.names[*reply_id] = *reply_screen;
  }

  // Posts.
  auto posts = vpath::join(*source, "posts");
  if (!posts) return fail(posts.error());
  auto posts_media = vpath::join(*posts, "media");
  if (!posts_media) return fail(posts_media.error());
  ledger::Ledger posts_ledger;
  posts_ledger.name = prefix + " posts";
  for (const auto& record : posts_records) {
    const json& post = unwrap(record, "tweet");
    if (!post.is_object()) continue;
    const auto* created = text_at(post, "created_at");
    const auto written = created ? dates::read_fixed(*created, kPostTime) : std::nullopt;
    const std::string source_words = source_text(post);

    const NoteTweet* note = nullptr;
    std::optional<std::string> note_id;
    // The places where a post may name its note, tried in order until one gives an identifier. An
    // empty second key means that the first one holds the identifier itself.
    static constexpr std::pair<std::string_view, std::string_view> kNotePaths[] = {
        {"noteTweetId", ""}, {"note_tweet", "noteTweetId"}, {"note_tweet", "note_tweet_id"}, {"note_tweet_id", ""}};
    for (const auto& [outer, inner] : kNotePaths) {
      const json* value = member(post, outer);
      if (value && !inner.empty()) value = member(*value, inner);
      if (value) note_id = id_text(*value);
      if (note_id) break;
    }
    // A named note that isn't in the archive leaves the post with its own text; the search by time
    // is only for posts that name none.
    if (note_id) {
      if (auto it = notes.by_id.find(*note_id); it != notes.by_id.end()) note = &it->second;
    } else if (written) {
      note = notes.find(source_words, written->utc().time_since_epoch().count());
    }

    std::optional<std::string> post_id;
    if (const auto* value = member(post, "id_str")) post_id = id_text(*value);
    if (!post_id) {
      if (const auto* value = member(post, "id")) post_id = id_text(*value);
    }
    // The ledger needs both an identifier and a time, so a post lacking either is skipped before
    // its media are copied.
    if (!post_id || !written) continue;
    const auto at = written->utc();

    std::string words = note ? note->full_text : source_words;
    expand(words, at_path(post, {"entities", "urls"}), "url", "expanded_url");

    std::vector<std::string> media_lines;
    const json* media_list = at_path(post, {"extended_entities", "media"});
    // The extended list is preferred, and the plain one is read only when the other is absent.
    if (!media_list) media_list = at_path(post, {"entities", "media"});
    if (media_list && media_list->is_array()) {
      for (const auto& item : *media_list) {
        // The link standing for the media is taken out of the words, since the media get a line of
        // their own.
        if (const auto link = text(item, "url")) replace_all(words, *link, "");
        const auto* kind = text_at(item, "type");
        const bool photo = !kind || *kind == "photo";
        const std::string_view symbol = photo ? "\U0001F4F7" : "\U0001F3AC";
        const std::string_view label = photo ? "a photo" : "a video";
        auto address = text(item, "media_url_https");
        if (!address) address = text(item, "media_url");
        // The image's file name is tried first, then those of the video variants, and the first
        // one present in the archive wins. For post 42 and "abc.jpg" that means looking for
        // "42-abc.jpg".
        std::vector<std::string> candidates{url_file(address.value_or(std::string()))};
        if (const auto* variants = at_path(item, {"video_info", "variants"}); variants && variants->is_array()) {
          for (const auto& variant : *variants)
            if (const auto url = text(variant, "url")) candidates.push_back(url_file(*url));
        }
        std::optional<std::string> file;
        for (const auto& candidate : candidates) {
          if (candidate.empty()) continue;
          const auto name = fmt::format("{}-{}", *post_id, candidate);
          if (media.find(name)) {
            file = name;
            break;
          }
        }
        std::optional<std::string> saved;
        if (file) {
          auto copied = media.save(drive, *file, *posts_media, at.time_since_epoch().count(), report);
          if (!copied) return fail(copied.error());
          saved = std::move(*copied);
        }
        // A saved file is linked relative to the posts folder; one the archive lacks is linked at
        // its web address instead.
        media_lines.push_back(saved ? fmt::format("{} {}", symbol, filing::doc::link(*saved, "media/" + *saved))
                                    : fmt::format("{} {}", symbol, filing::doc::link(label, address.value_or(std::string()))));
      }
    }

    // Trimming comes after the media links are removed, as they can leave spaces at the end.
    words = extract::unescape_html(filing::doc::strip(words));
    std::string main;
    const auto* replied = member(post, "in_reply_to_status_id_str");
    const auto replied_id = replied ? id_text(*replied) : std::nullopt;
    if (words.starts_with("RT @")) {
      const std::string_view after = std::string_view(words).substr(4);
      const auto colon = after.find(':');
      // "RT @ann: hello" gives the handle "ann" and the rest " hello". Without a colon everything
      // after the sign is taken as the handle and the rest is empty.
      const auto handle = after.substr(0, colon);
      const auto rest = colon == std::string_view::npos ? std::string_view{} : after.substr(colon + 1);
      main = fmt::format("Reposted @{}: {}", handle, threads::block(rest));
    } else if (replied_id) {
      const auto screen = text(post, "in_reply_to_screen_name");
      const auto reply_link = screen ? filing::doc::link("@" + *screen, status_address(*screen, *replied_id))
                                     : filing::doc::link("a post", status_address(std::nullopt, *replied_id));
      main = fmt::format("Replying to {}: {}", reply_link, threads::block(words));
    } else {
      main = threads::block(words);
    }
    std::string line = fmt::format(
        "{} \u00b7 {}", main,
        filing::doc::link("on X", status_address(username ? std::optional<std::string_view>(*username) : std::nullopt, *post_id)));
    // Media lines are added to the same entry, each on its own line and indented by two spaces.
    for (const auto& shown : media_lines) line += "\n  " + shown;
    posts_ledger.add(at, *post_id, std::move(line));
  }
  if (auto written = std::move(posts_ledger).write(drive, *posts, "Posts", kService, report); !written)
    return fail(written.error());

  // Liked posts, dated by their identifiers.
  ledger::Ledger likes_ledger;
  likes_ledger.name = prefix + " likes";
  std::uint64_t undated = 0;
  for (const auto& name : archive.matching([](std::string_view last) { return likes_file().matches(last); })) {
    found = true;
    auto value = read_script(archive, name);
    // Unlike an unreadable posts file, an unreadable likes file ends the import with its error.
    if (!value) return fail(value.error());
    if (!value->is_array()) continue;
    for (const auto& element : *value) {
      const json& like = unwrap(element, "like");
      if (!like.is_object()) continue;
      const auto* id_value = member(like, "tweetId");
      const auto id = id_value ? id_text(*id_value) : std::nullopt;
      if (!id) continue;
      const auto at = id_time(*id);
      if (!at) {
        // Undated likes are counted so that the report carries one warning rather than one for
        // each.
        ++undated;
        continue;
      }
      std::string shown;
      if (const auto* full = text_at(like, "fullText")) shown = threads::block(extract::unescape_html(*full));
      if (shown.empty()) shown = "_A post_";
      const auto address = text(like, "expandedUrl").value_or(status_address(std::nullopt, *id));
      likes_ledger.add(*at, *id, fmt::format("{} \u00b7 {}", shown, filing::doc::link("on X", address)));
    }
  }
  if (undated > 0)
    report.warnings.push_back(
        fmt::format("{} liked posts from before November 2010 have no date and were skipped", undated));
  auto likes = vpath::join(*source, "likes");
  if (!likes) return fail(likes.error());
  if (auto written =
          std::move(likes_ledger).write(drive, *likes, "Liked posts (by when they were posted)", kService, report);
      !written)
    return fail(written.error());

  // Direct messages.
  auto chats = threads::Chats::load(drive, prefix + " chats", "X", true);
  if (!chats) return fail(chats.error());
  auto messages = vpath::join(*source, "messages");
  if (!messages) return fail(messages.error());
  for (const auto& name : archive.matching([](std::string_view last) { return messages_file().matches(last); })) {
    found = true;
    auto value = read_script(archive, name);
    if (!value) {
      report.warnings.push_back(value.error().message());
      continue;
    }
    if (!value->is_array()) continue;
    for (const auto& element : *value) {
      const auto* conversation = member(element, "dmConversation");
      if (!conversation) continue;
      if (auto written = write_conversation(drive, media, *chats, *messages, *conversation, people, report); !written)
        return fail(written.error());
    }
  }
  if (auto saved = chats->save(); !saved) return fail(saved.error());

  // Any account, posts, likes or messages file counts as a sign of an X archive, even one that
  // couldn't be read.
  if (!found)
    return fail(error::Import{"this doesn't look like an X archive: request it under Settings → Your account → "
                              "Download an archive of your data, then import the .zip"});
  return report;
}

}  // namespace pemrik_core::ingest::twitter
