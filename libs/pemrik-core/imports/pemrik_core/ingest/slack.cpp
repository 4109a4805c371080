/*
 * Turns a Slack export into one thread per conversation, built from the JSON files that hold its
 * messages day by day. `import` finds the folder the export's lists lie in, reads the people and
 * then the conversations, and pairs each conversation with a folder of day files; folders that no
 * list accounts for become conversations of their own. Messages are read only after that, because
 * `said` and `Names::readable` turn ids into names and need both tables filled. The account is
 * settled before the stored chats are loaded, and the chats are saved once, after the last
 * conversation.
 */
#include "pemrik_core/ingest/slack.hpp"

#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>

namespace pemrik_core::ingest::slack {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

// Matches a bare name such as "2024-03-01.json". It is anchored at both ends, so callers cut the
// folder off first.
const FixedPattern& day_file() {
  static const FixedPattern pattern("^\\d{4}-\\d{2}-\\d{2}\\.json$");
  return pattern;
}

// One group in angle brackets, with the inside as group 1. The inside can't be empty, hold another
// angle bracket or begin with a blank, so "a < b > c" is left as it is.
const FixedPattern& markup() {
  static const FixedPattern pattern("<([^<>\\t-\\r\\x{85}\\p{Z}][^<>]*)>");
  return pattern;
}

// A file or message-archive address on the service's site; JSON may escape its slashes.
const FixedPattern& workspace_address() {
  static const FixedPattern pattern("https:\\\\?/\\\\?/([a-z0-9][a-z0-9-]*)\\.(?:enterprise\\.)?slack\\.com\\\\?/"
                                    "(?:files|archives)\\\\?/");
  return pattern;
}

// Tried in this order to find the export's root; the first list that is present decides.
constexpr std::string_view kLists[] = {"channels.json", "users.json", "dms.json", "groups.json", "mpims.json"};

// Absent for a missing member, for anything but a string and for text with nothing left in it, so
// callers can go on to their next choice.
std::optional<std::string> words(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  auto out = filing::doc::one_line(value->get_ref<const std::string&>());
  if (out.empty()) return std::nullopt;
  return out;
}

// Text that is empty once stripped counts as absent, which lets callers try one member after
// another.
std::optional<std::string> trimmed(const json& object, std::string_view key) {
  const auto* value = text_at(object, key);
  if (value == nullptr) return std::nullopt;
  const auto kept = filing::doc::strip(*value);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

// Goes through the pointers in order and passes over blank values, so an empty "real_name" doesn't
// hide a filled "display_name".
std::optional<std::string> first_words(const json& object, std::initializer_list<const char*> pointers) {
  for (const char* pointer : pointers) {
    const json::json_pointer at(pointer);
    // Asked first because `at` throws when the path isn't there.
    if (!object.contains(at)) continue;
    if (auto found = words(&object.at(at))) return found;
  }
  return std::nullopt;
}

// "1709251200.000100" gives 1709251200. Anything but digits after an optional sign, or a number
// outside the signed 64-bit range, gives nothing.
std::optional<std::int64_t> seconds_of(std::string_view ts) {
  const auto whole = ts.substr(0, ts.find('.'));
  std::string_view digits = whole;
  const bool negative = digits.starts_with('-');
  if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
  // The largest signed 64-bit number has 19 digits, and any 19-digit number fits the unsigned
  // `value`, so the loop below can't overflow.
  if (digits.empty() || digits.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The negative range reaches one further than the positive. Its lowest value is returned
  // directly, because its positive counterpart doesn't fit the signed type.
  if (negative) {
    if (value > most + 1) return std::nullopt;
    return value == most + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
  }
  if (value > most) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// The elements of one of the export's top-level lists; anything unreadable is no list.
std::vector<json> list(filing::archive::Archive& picked, const std::optional<std::string>& root, std::string_view name) {
  // An empty root means the lists lie at the top of the archive, where a joined path would wrongly
  // begin with a slash.
  const auto entry = root && !root->empty() ? fmt::format("{}/{}", *root, name) : std::string(name);
  auto read = picked.read_json(entry);
  if (!read || !read->is_array()) return {};
  return read->get<std::vector<json>>();
}

// A conversation and the day files of its folder, which are put in order just before they are
// read.
struct Paired {
  Conversation conversation;
  std::vector<std::string> days;
};

}  // namespace

// Each group in angle brackets is replaced by what a reader should see: its first character tells
// broadcasts, channels and people apart, and the rest are addresses.
std::string Names::readable(std::string_view text) const {
  const auto replaced = markup().replace(text, [&](const FixedPattern::Match& match, std::string_view subject) {
    const auto inside = match.group(subject, 1);
    const auto bar = inside.find('|');
    // Without a bar the whole inside is the target: "<#C1>" has no label, while "<#C1|general>"
    // has the label "general".
    const auto target = inside.substr(0, bar);
    const std::optional<std::string_view> label =
        bar == std::string_view::npos ? std::nullopt : std::optional<std::string_view>(inside.substr(bar + 1));
    if (target.starts_with('!')) {
      // Drops the "!" and anything from "^" on, so "!date^123" gives "date"; the 1 taken off makes
      // up for the "!". A label is shown in its place, except for the three broadcast names, which
      // stay as they are.
      const auto name = target.substr(1, target.find('^') == std::string_view::npos ? std::string_view::npos
                                                                                    : target.find('^') - 1);
      if (label && name != "here" && name != "channel" && name != "everyone") return std::string(*label);
      return "@" + std::string(name);
    }
    if (target.starts_with('#')) {
      // The name from the export's list wins over the label written in the message, and the bare
      // id is the last choice. People are handled the same way below.
      const std::string id(target.substr(1));
      if (const auto it = channels.find(id); it != channels.end()) return "#" + it->second;
      return "#" + std::string(label ? *label : std::string_view(id));
    }
    if (target.starts_with('@')) {
      const std::string id(target.substr(1));
      if (const auto it = users.find(id); it != users.end()) return "@" + it->second;
      return "@" + std::string(label ? *label : std::string_view(id));
    }
    auto shown = target;
    // "mailto:" is seven characters long. It goes only from the text shown; a link made below
    // still has the full target.
    if (shown.size() >= 7 && shown.starts_with("mailto:")) shown.remove_prefix(7);
    // A label that merely repeats the address would make a link to itself in words, so the plain
    // text is enough.
    if (!label || *label == target || *label == shown) return std::string(shown);
    return filing::doc::link(*label, target);
  });
  // Escapes are undone only after the markup is replaced. Otherwise brackets that the writer
  // typed, stored as "&lt;" and "&gt;", would be taken for markup.
  return extract::unescape_html(replaced);
}

// The first half of the pair is the message's raw "ts", which the caller uses as its key. The
// whole seconds in `Said` would be too coarse for that, since two messages can fall in the same
// second.
std::optional<std::pair<std::string, threads::Said>> said(const json& value, const Names& names) {
  if (!value.is_object()) return std::nullopt;
  if (const auto* subtype = text_at(value, "subtype")) {
    // Notices of joining, leaving and deleting are left out; a message with any other subtype goes
    // on to the checks below.
    static const std::set<std::string> left_out = {"group_join", "group_leave", "channel_join", "channel_leave",
                                                   "message_deleted"};
    if (left_out.contains(*subtype)) return std::nullopt;
  }
  const auto* ts = text_at(value, "ts");
  if (ts == nullptr) return std::nullopt;
  const auto at = seconds_of(*ts);
  if (!at) return std::nullopt;

  // The people list comes first, then the names the message itself carries, then the bare user id,
  // and "Someone" when there isn't even that.
  std::string who;
  const auto* user = text_at(value, "user");
  if (user) {
    if (const auto it = names.users.find(*user); it != names.users.end()) who = it->second;
  }
  if (who.empty()) {
    if (auto found = first_words(value, {"/user_profile/real_name", "/user_profile/display_name", "/username",
                                         "/bot_profile/name"}))
      who = std::move(*found);
    else if (user)
      who = *user;
    else
      who = "Someone";
  }

  std::vector<std::string> lines;
  const auto* text = text_at(value, "text");
  const auto readable = names.readable(text ? std::string_view(*text) : std::string_view());
  if (const auto shown = filing::doc::strip(readable); !shown.empty()) lines.emplace_back(shown);
  if (const auto* files = member(value, "files"); files && files->is_array()) {
    for (const auto& file : *files) {
      // The title is preferred to the file's name. An entry with neither still gets a line, so a
      // message that held nothing but that file isn't lost.
      std::optional<std::string> name;
      if (file.is_object()) {
        name = words(member(file, "title"));
        if (!name) name = words(member(file, "name"));
      }
      if (!name) {
        lines.emplace_back("\U0001F4CE a file that's no longer available");
        continue;
      }
      const auto* link = text_at(file, "permalink");
      // An empty permalink counts as missing, and without either address the name is shown
      // unlinked.
      if (link == nullptr || link->empty()) link = text_at(file, "url_private");
      lines.push_back("\U0001F4CE " + (link && !link->empty() ? filing::doc::link(*name, *link) : *name));
    }
  }
  if (const auto* attachments = member(value, "attachments"); attachments && attachments->is_array()) {
    for (const auto& attachment : *attachments) {
      if (!attachment.is_object()) continue;
      // The first address found makes the attachment a single link line, and its text is then left
      // out. Only an attachment without an address is quoted.
      auto address = trimmed(attachment, "title_link");
      if (!address) address = trimmed(attachment, "from_url");
      if (!address) address = trimmed(attachment, "original_url");
      if (address) {
        auto shown = trimmed(attachment, "title");
        if (!shown) shown = trimmed(attachment, "service_name");
        lines.push_back("\U0001F517 " + filing::doc::link(shown ? *shown : *address, *address));
        continue;
      }
      auto body = trimmed(attachment, "text");
      if (!body) body = trimmed(attachment, "fallback");
      if (body) lines.push_back("> " + filing::doc::one_line(names.readable(*body)));
    }
  }
  // A message with nothing to show is dropped here, even if its author and time were readable.
  if (lines.empty()) return std::nullopt;
  std::string joined;
  for (const auto& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  std::optional<std::string> reply;
  // The first message of a thread can carry its own "ts" here, and that doesn't make it a reply.
  if (const auto* thread = text_at(value, "thread_ts"); thread && *thread != *ts) reply = *thread;
  return std::pair{*ts, threads::Said{*at, std::move(who), std::move(joined), {}, std::move(reply)}};
}

// Searches the raw text and not parsed JSON, so an address counts wherever it stands; this is why
// the pattern allows for escaped slashes. Files that can't be read are passed over, and the first
// fitting name ends the search.
std::optional<std::string> workspace_in(filing::archive::Archive& picked, const std::vector<std::string>& day_files) {
  for (const auto& file : day_files) {
    auto text = picked.read_text(file);
    if (!text) continue;
    for (auto match = workspace_address().find(*text); match; match = workspace_address().find(*text, match->end())) {
      const auto name = match->group(*text, 1);
      // These hosts are the service's own and name no workspace, so the search goes on behind
      // them.
      if (name != "files" && name != "app" && name != "api" && name != "www") return std::string(name);
    }
  }
  return std::nullopt;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  if (!day_file().valid() || !markup().valid()) return fail(error::Import{"bad pattern"});
  std::optional<std::string> root;
  for (const auto name : kLists) {
    const auto found = picked.matching([&](std::string_view file) { return file == name; });
    if (found.empty()) continue;
    // The fewest slashes mean the list nearest the top, so a file of the same name deeper down
    // doesn't move the root. An empty root is the top of the archive; an unset one means that no
    // list was found.
    const auto best = std::min_element(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
      return std::count(a.begin(), a.end(), '/') < std::count(b.begin(), b.end(), '/');
    });
    root = std::string(filing::archive::parent(*best));
    break;
  }

  // People have to be known before the conversations are read, because direct and group messages
  // are titled by their members' names.
  Names names;
  for (const char* file : {"users.json", "org_users.json"}) {
    for (const auto& person : list(picked, root, file)) {
      const auto* id = text_at(person, "id");
      if (id == nullptr) continue;
      if (auto name = first_words(person, {"/profile/real_name", "/real_name", "/profile/display_name", "/name"}))
        names.users[*id] = std::move(*name);
    }
  }

  std::vector<Conversation> conversations;
  const std::pair<const char*, const char*> kinds[] = {{"channels.json", "public channel"},
                                                       {"groups.json", "private channel"},
                                                       {"mpims.json", "group message"},
                                                       {"dms.json", "direct message"}};
  for (const auto& [file, kind] : kinds) {
    for (const auto& item : list(picked, root, file)) {
      const auto* id = text_at(item, "id");
      if (id == nullptr) continue;
      Conversation conversation;
      conversation.id = *id;
      conversation.kind = kind;
      const auto name = words(member(item, "name")).value_or(*id);
      // True for public and private channels. Only these enter the table that resolves "#"
      // mentions.
      if (std::string_view(kind).ends_with("channel")) {
        names.channels[*id] = name;
        conversation.title = "#" + name;
        conversation.folder_name = name;
      } else {
        // Members and the single "user" are both gathered, and a person missing from the list
        // appears by id. With nobody named, the title falls back to the conversation's name or id.
        std::vector<std::string> people;
        if (const auto* members = member(item, "members"); members && members->is_array())
          for (const auto& person : *members)
            if (person.is_string()) people.push_back(person.get<std::string>());
        if (const auto* user = text_at(item, "user")) people.push_back(*user);
        std::string joined;
        for (const auto& person : people) {
          const auto it = names.users.find(person);
          joined += (joined.empty() ? "" : ", ") + (it == names.users.end() ? person : it->second);
        }
        conversation.title = conversation.folder_name = joined.empty() ? name : joined;
      }
      auto about = first_words(item, {"/purpose/value", "/topic/value"});
      conversation.about = about.value_or("");
      // The folder of a direct message is looked for under its id, that of the other kinds under
      // their name.
      conversation.export_folder = conversation.kind == "direct message" ? *id : name;
      conversations.push_back(std::move(conversation));
    }
  }

  std::map<std::string, std::vector<std::string>> groups;  // folder → its day files
  for (const auto& entry : picked.names()) {
    if (day_file().find(filing::archive::file_name(entry))) groups[std::string(filing::archive::parent(entry))].push_back(entry);
  }
  const auto under_root = [&](const std::string& name) {
    return root && !root->empty() ? fmt::format("{}/{}", *root, name) : name;
  };
  std::vector<Paired> paired;
  std::set<std::string> taken;
  for (auto& conversation : conversations) {
    auto folder = under_root(conversation.export_folder);
    // The id is the second choice for a folder that can't be found by name.
    if (!groups.contains(folder)) folder = under_root(conversation.id);
    const auto group = groups.find(folder);
    // A folder goes to the first conversation that claims it, so its messages aren't filed twice.
    // A conversation without day files ends here.
    if (group == groups.end() || taken.contains(folder)) continue;
    taken.insert(folder);
    paired.push_back(Paired{std::move(conversation), group->second});
  }
  // Folders left over still hold messages, so each gets a conversation named after itself, with
  // "folder " in front of its id. Day files at the very top of the archive have no folder to be
  // named after and are left out.
  for (const auto& [folder, days] : groups) {
    if (folder.empty() || taken.contains(folder)) continue;
    const std::string name(filing::archive::file_name(folder));
    paired.push_back(Paired{Conversation{"folder " + name, name, "#" + name, name, "", "channel"}, days});
  }
  // One list is enough to accept the archive; an export with lists but no day files gives an empty
  // report and no error.
  if (paired.empty() && !root) return fail(error::Import{std::string(kNotAnExport)});

  std::optional<std::string> workspace;
  // The day files are searched for a workspace only when the target names no account, as this can
  // mean reading through all of them.
  if (!target.account || unicode::ascii_trim(*target.account).empty()) {
    std::vector<std::string> days;
    for (const auto& pair : paired) days.insert(days.end(), pair.days.begin(), pair.days.end());
    workspace = workspace_in(picked, days);
  }
  const auto account_name = filing::account(target, workspace);
  auto source = filing::source_folder(drive, target.vault, "slack", account_name);
  if (!source) return fail(source.error());
  auto chats = threads::Chats::load(drive, fmt::format("slack {} {}", target.vault, account_name), "Slack", false);
  if (!chats) return fail(chats.error());

  filing::Report report;
  for (auto& [conversation, days] : paired) {
    // The files of one conversation share a folder and are named by date, so order by name is
    // order by day. A later file's message then replaces an earlier one with the same "ts".
    std::sort(days.begin(), days.end());
    threads::Messages messages;
    for (const auto& day : days) {
      auto read = picked.read_json(day);
      // A day that can't be read costs a warning, and the other days are still filed.
      if (!read) {
        report.warnings.push_back(read.error().message());
        continue;
      }
      if (!read->is_array()) continue;
      for (const auto& value : *read)
        if (auto message = said(value, names)) messages[message->first] = std::move(message->second);
    }
    // Tested before a folder is asked for, so a conversation with nothing to show gets none.
    if (messages.empty()) continue;
    auto folder = chats->folder(conversation.id, *source, conversation.folder_name);
    if (!folder) return fail(folder.error());
    frontmatter::Pairs extra = {{"kind", conversation.kind}};
    if (workspace) extra.emplace_back("workspace", *workspace);
    extra.emplace_back("about", conversation.about);
    threads::Thread thread{conversation.id, conversation.title, std::move(extra), std::nullopt, std::move(messages)};
    if (auto written = chats->write(*folder, std::move(thread), report); !written) return fail(written.error());
  }
  if (auto saved = chats->save(); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::slack
