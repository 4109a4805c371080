/*
 * Turns a Discord data package into one written thread per channel, holding the messages its owner
 * sent. import finds the channel folders and the owner's user.json, gathers display names in a
 * Names table, then takes the channels one by one. Rows come from JSON or CSV in the same Row
 * form; row_time dates them and readable swaps mention codes for names, so the table has to be
 * filled before the first row is read. An unreadable channel file becomes a warning and the loop
 * goes on, while a failure to place or write a thread ends the import.
 */
#include "pemrik_core/ingest/discord.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/threads.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <set>
#include <limits>

namespace pemrik_core::ingest::discord {
namespace {

using json = nlohmann::json;
using json_fields::member;
using json_fields::text_at;

// One alternative matches at a time, and readable tells them apart by group: 1 is the mention sign
// with its id in 2, 3 is a custom emoji's name, 4 is a timestamp in seconds. The optional letter
// after a timestamp is matched but not captured. The pattern is built once, on the first call.
const FixedPattern& mention() {
  static const FixedPattern pattern("<(?:(@!?|@&|#)(\\d+)|a?:(\\w+):\\d+|t:(-?\\d+)(?::[tTdDfFR])?)>");
  return pattern;
}

// Accepts 15 to 25 digits with or without one leading "c", so "c123456789012345678" and the bare
// digits both pass. The length floor keeps short numeric folder names from being taken for
// channels.
bool is_channel_folder(std::string_view name) {
  if (name.starts_with('c')) name.remove_prefix(1);
  return name.size() >= 15 && name.size() <= 25 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A string, or the string elements of an array joined by spaces; otherwise empty.
std::string cell(const json* value) {
  if (value == nullptr) return {};
  if (value->is_string()) return value->get<std::string>();
  std::string out;
  if (value->is_array()) {
    // Joining with spaces gives an attachment array the same shape as a space-separated text cell,
    // which import later splits at white space. Elements that are not strings are dropped.
    for (const auto& element : *value) {
      if (!element.is_string()) continue;
      if (!out.empty()) out += ' ';
      out += element.get<std::string>();
    }
  }
  return out;
}

// Blank text counts as missing, so callers can try one name source after another and stop at the
// first that has a value.
std::optional<std::string> words(const json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  auto out = filing::doc::one_line(value->get_ref<const std::string&>());
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::int64_t> whole_seconds(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  // Eighteen digits always fit in 64 signed bits, so the loop below cannot overflow. A lone "-"
  // ends here too, being empty once its sign is removed.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Reads `count` ASCII digits at `at`.
std::optional<int> digits_at(std::string_view text, std::size_t& at, std::size_t count) {
  // The position moves only when all the digits were read; on failure the caller's `at` stays
  // where it was.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

struct Channel {
  std::string folder;  // the channel folder's entry path
  std::string file;    // its channel.json
};

// Each end is cut only if present: "Direct Message with ada#0" becomes "ada", and a text with
// neither comes back whole.
std::string without(std::string_view text, std::string_view prefix, std::string_view suffix) {
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  if (text.ends_with(suffix)) text.remove_suffix(suffix.size());
  return std::string(text);
}

}  // namespace

// Numbers and strings end up in one text form, so 123 and " 123 " give the same key for the name
// tables. Blank strings and other JSON kinds give nothing.
std::optional<std::string> id_text(const json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  if (value.is_number_float()) return value.dump();
  if (value.is_string()) {
    const auto kept = filing::doc::strip(value.get_ref<const std::string&>());
    if (!kept.empty()) return std::string(kept);
  }
  return std::nullopt;
}

std::vector<Row> rows_from_json(const json& array) {
  std::vector<Row> out;
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    const auto* id = member(element, "ID");
    auto text = id ? id_text(*id) : std::nullopt;
    // A row without a usable id is dropped silently, since messages are keyed by id. Other missing
    // fields become empty text, and an empty timestamp is later counted as skipped in import.
    if (!text) continue;
    out.push_back(Row{std::move(*text), cell(member(element, "Timestamp")), cell(member(element, "Contents")),
                      cell(member(element, "Attachments"))});
  }
  return out;
}

std::vector<Row> rows_from_csv(std::string_view text) {
  std::vector<Row> out;
  for (auto& record : filing::doc::csv_records(text, "ID")) {
    // A missing column reads as empty text. The lookups use lower-case names, unlike the
    // capitalised keys of the JSON rows.
    const auto field = [&](const char* name) {
      const auto it = record.find(name);
      return it == record.end() ? std::string() : it->second;
    };
    auto id = std::string(filing::doc::strip(field("id")));
    if (id.empty()) continue;
    out.push_back(Row{std::move(id), field("timestamp"), field("contents"), field("attachments")});
  }
  return out;
}

// Gives Unix seconds, or nothing if any part is malformed. "2021-03-04 05:06:07.123+02:00" is day
// 18690, so 1614816000 + 18367 - 7200 = 1614827167.
std::optional<std::int64_t> row_time(std::string_view timestamp) {
  auto text = filing::doc::strip(timestamp);
  std::size_t at = 0;
  const auto year = digits_at(text, at, 4);
  // The bounds test must come before text[at++], which both checks the separator and steps over
  // it; the same pattern repeats for each part below.
  if (!year || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto month = digits_at(text, at, 2);
  if (!month || at >= text.size() || text[at++] != '-') return std::nullopt;
  const auto day = digits_at(text, at, 2);
  if (!day || at >= text.size() || (text[at] != 'T' && text[at] != 't' && text[at] != ' ')) return std::nullopt;
  ++at;
  const auto hour = digits_at(text, at, 2);
  if (!hour || at >= text.size() || text[at++] != ':') return std::nullopt;
  const auto minute = digits_at(text, at, 2);
  if (!minute || at >= text.size() || text[at++] != ':') return std::nullopt;
  const auto second = digits_at(text, at, 2);
  if (!second) return std::nullopt;
  if (at < text.size() && text[at] == '.') {
    // The fraction is checked and then discarded, so times are cut to whole seconds. A dot with no
    // digit after it makes the timestamp unreadable.
    const auto start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  std::int64_t offset = 0;
  auto rest = text.substr(at);
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    const int sign = rest.front() == '-' ? -1 : 1;
    std::size_t pos = 1;
    const auto hours = digits_at(rest, pos, 2);
    if (!hours) return std::nullopt;
    // The colon is optional, so "+05:30" and "+0530" both read as 19800 seconds. Nothing may
    // follow the minutes.
    if (pos < rest.size() && rest[pos] == ':') ++pos;
    const auto minutes = digits_at(rest, pos, 2);
    if (!minutes || pos != rest.size() || *hours > 23 || *minutes > 59) return std::nullopt;
    offset = sign * (*hours * 3600 + *minutes * 60);
  } else {
    // Trailing "Z" characters stand for UTC, as does no offset at all.
    while (!rest.empty() && (rest.front() == 'Z' || rest.front() == 'z')) rest.remove_prefix(1);
    if (!rest.empty()) return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // The calendar check rejects dates such as 30 February. Second 60 is let through for leap
  // seconds and lands on the start of the next minute.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  // The offset is subtracted because a clock ahead of UTC shows a later time than UTC does.
  return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

// Replaces each code where it stands and leaves the other text alone. With both ids known,
// "<@!123> see <#456>" becomes "@Ada see #general"; with neither, "@someone see #channel".
std::string readable(std::string_view contents, const Names& names) {
  return mention().replace(contents, [&](const FixedPattern::Match& match, std::string_view subject) -> std::string {
    if (match.has(1)) {
      const auto kind = match.group(subject, 1);
      const std::string id(match.group(subject, 2));
      if (kind == "#") {
        const auto it = names.channels.find(id);
        return it == names.channels.end() ? std::string("#channel") : "#" + it->second;
      }
      // Names holds users and channels but is not consulted for roles, so every role mention reads
      // the same.
      if (kind == "@&") return "@role";
      const auto it = names.users.find(id);
      return it == names.users.end() ? std::string("@someone") : "@" + it->second;
    }
    if (match.has(3)) return fmt::format(":{}:", match.group(subject, 3));
    const auto whole = std::string(subject.substr(match.start(), match.end() - match.start()));
    const auto seconds = whole_seconds(match.group(subject, 4));
    // A timestamp code that cannot be turned into a date stays in the text exactly as it was
    // written.
    if (!seconds) return whole;
    const auto local = calendar::local_time(*seconds);
    if (!local) return whole;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", local->year, local->month, local->day, local->hour,
                       local->minute);
  });
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::vector<Channel> channels;
  for (const auto& entry : picked.matching([](std::string_view name) { return name == "channel.json"; })) {
    const auto folder = filing::archive::parent(entry);
    // Other files named channel.json are ignored unless their folder looks like a channel id.
    if (folder.empty() || !is_channel_folder(filing::archive::file_name(folder))) continue;
    channels.push_back(Channel{std::string(folder), entry});
  }
  std::optional<std::string> messages_folder;
  std::optional<std::string> root;
  // The first channel fixes the layout for the whole import:
  // "package/messages/c123456789012345678" gives "package/messages" as messages folder and
  // "package" as root.
  if (!channels.empty()) {
    messages_folder = std::string(filing::archive::parent(channels.front().folder));
    root = std::string(filing::archive::parent(*messages_folder));
  }
  std::optional<json> user;
  for (const auto& entry : picked.matching([](std::string_view name) { return name == "user.json"; })) {
    // Once the root is known, user.json must lie exactly one folder below it, as in
    // "package/account/user.json". Without channels, the first user.json that is an object with an
    // id is taken.
    if (root) {
      const auto holder = filing::archive::parent(entry);
      if (holder.empty() || filing::archive::parent(holder) != *root) continue;
    }
    auto value = picked.read_json(entry);
    if (!value || !value->is_object() || !value->contains("id")) continue;
    user = std::move(*value);
    break;
  }
  // Either part is enough to go on. A package with a user but no channels runs through to a report
  // with no threads.
  if (channels.empty() && !user) return fail(error::Import{std::string(kNotAPackage)});

  const auto user_name = user ? words(member(*user, "username")) : std::nullopt;
  const auto user_id = user && member(*user, "id") ? id_text((*user)["id"]) : std::nullopt;
  const auto account_name = filing::account(target, user_name);
  auto source = filing::source_folder(drive, target.vault, "discord", account_name);
  if (!source) return fail(source.error());

  Names names;
  if (user_id && user_name) names.users[*user_id] = *user_name;
  if (const auto* relationships = user ? member(*user, "relationships") : nullptr;
      relationships && relationships->is_array()) {
    for (const auto& friend_ : *relationships) {
      if (!friend_.is_object()) continue;
      const auto* inner = member(friend_, "user");
      // The nickname wins over the global name, and that over the username. Entries lacking an id
      // or a name are left out, so mentions of them read "@someone".
      auto name = words(member(friend_, "nickname"));
      if (!name && inner) name = words(member(*inner, "global_name"));
      if (!name && inner) name = words(member(*inner, "username"));
      std::optional<std::string> id;
      if (inner && member(*inner, "id")) id = id_text((*inner)["id"]);
      if (!id && member(friend_, "id")) id = id_text(friend_["id"]);
      if (id && name) names.users[*id] = *name;
    }
  }
  // Starting from an empty object lets the lookups below work unchanged when the index is missing,
  // unreadable or not an object; none of these raises a warning.
  json index = json::object();
  if (messages_folder) {
    const auto entry = messages_folder->empty() ? std::string("index.json") : *messages_folder + "/index.json";
    if (auto read = picked.read_json(entry); read && read->is_object()) index = std::move(*read);
  }
  for (const auto& [id, value] : index.items()) {
    if (!value.is_string()) continue;
    const auto& text = value.get_ref<const std::string&>();
    // "general in My Server" is stored as "general", cut at the first " in ". Entries without that
    // separator, such as direct messages, do not enter the channel table.
    if (const auto in = text.find(" in "); in != std::string::npos) names.channels[id] = filing::doc::one_line(text.substr(0, in));
  }

  auto chats = threads::Chats::load(drive, fmt::format("discord {} {}", target.vault, account_name), "Discord", true);
  if (!chats) return fail(chats.error());
  filing::Report report;
  const std::string sender = user_name.value_or("You");
  const auto all_names = picked.names();
  const std::set<std::string> names_of(all_names.begin(), all_names.end());
  for (const auto& channel : channels) {
    auto info = picked.read_json(channel.file);
    if (!info) {
      report.warnings.push_back(info.error().message());
      continue;
    }
    std::string channel_id;
    // The id names the thread, finds the index entry and stands in for missing names, so it must
    // exist: without one in channel.json, the folder name less its leading "c" serves.
    if (const auto* id = member(*info, "id"); id && id_text(*id)) channel_id = *id_text(*id);
    else {
      std::string_view name = filing::archive::file_name(channel.folder);
      while (name.starts_with('c')) name.remove_prefix(1);
      channel_id = std::string(name);
    }

    std::vector<Row> rows;
    const auto json_file = channel.folder + "/messages.json";
    const auto csv_file = channel.folder + "/messages.csv";
    // JSON wins when both files are present. A channel with neither is passed over without a
    // warning.
    if (names_of.contains(json_file)) {
      auto read = picked.read_json(json_file);
      if (!read) {
        report.warnings.push_back(read.error().message());
        continue;
      }
      rows = rows_from_json(*read);
    } else if (names_of.contains(csv_file)) {
      auto read = picked.read_lines(csv_file);
      if (!read) {
        report.warnings.push_back(read.error().message());
        continue;
      }
      rows = rows_from_csv(*read);
    } else {
      continue;
    }

    threads::Messages messages;
    std::uint64_t skipped = 0;
    for (const auto& row : rows) {
      const auto at = row_time(row.timestamp);
      if (!at) {
        ++skipped;
        continue;
      }
      std::string text = readable(filing::doc::strip(row.contents), names);
      for (const auto& piece : unicode::split_white_space(row.attachments)) {
        if (!piece.starts_with("http")) continue;
        // Only the label loses the query part, so "cat.png?ex=1" shows as "cat.png" while the link
        // keeps the full address.
        const auto address = std::string_view(piece).substr(0, piece.find('?'));
        text += "\n\U0001F4CE " + filing::doc::link(filing::archive::file_name(address), piece);
      }
      // Strips the line break that would otherwise open a message made only of attachments.
      // Messages still empty are dropped and not counted as skipped.
      text = std::string(filing::doc::strip(text));
      if (text.empty()) continue;
      // Rows sharing an id collapse into one message, the last one read.
      messages[row.id] = threads::Said{*at, sender, std::move(text), {}, std::nullopt};
    }
    if (skipped > 0)
      report.warnings.push_back(fmt::format("channel {}: {} messages without a readable date were skipped", channel_id, skipped));
    // Leaving here, before any folder is asked for, keeps channels without messages from creating
    // one.
    if (messages.empty()) continue;

    std::optional<std::string> index_name;
    if (const auto* listed = member(index, channel_id); listed && listed->is_string()) {
      if (auto line = filing::doc::one_line(listed->get_ref<const std::string&>()); !line.empty()) index_name = std::move(line);
    }
    const auto own_name = words(member(*info, "name"));
    std::vector<std::string> recipients;
    if (const auto* list = member(*info, "recipients"); list && list->is_array())
      for (const auto& id : *list)
        if (auto text = id_text(id)) recipients.push_back(std::move(*text));
    const auto* type = member(*info, "type");
    // The type may be a word or a number, so both spellings are tested: "DM" or 1 here, "GROUP_DM"
    // or 3 for groups.
    const bool direct = type && ((type->is_string() && *type == "DM") || (type->is_number_integer() && *type == 1));
    const bool group_type = type && ((type->is_string() && *type == "GROUP_DM") || (type->is_number_integer() && *type == 3));
    const json* guild = member(*info, "guild");
    const auto* server = guild ? text_at(*guild, "name") : nullptr;

    std::string kind, folder_name, title;
    VPath parent = *source;
    frontmatter::Pairs extra;
    // Points `parent` at a subfolder of the source folder. Each branch below calls it before the
    // thread's own folder is requested.
    const auto under = [&](std::string_view name) -> Status {
      auto joined = vpath::join(*source, name);
      if (!joined) return fail(joined.error());
      parent = std::move(*joined);
      return {};
    };
    // A server name decides first, whatever the type says; a guild without a name falls through to
    // the later branches.
    if (server) {
      kind = "server channel";
      const auto server_name = filing::doc::one_line(*server);
      // Only the path uses the sanitized name; the title and the extra pairs keep the server name
      // as read.
      if (auto ok = under(naming::sanitize(server_name, 120)); !ok) return fail(ok.error());
      if (own_name) folder_name = *own_name;
      else if (index_name && index_name->find(" in ") != std::string::npos) folder_name = index_name->substr(0, index_name->find(" in "));
      else folder_name = "channel " + channel_id;
      title = fmt::format("#{} in {}", folder_name, server_name);
      extra = {{"kind", kind}, {"server", server_name}};
    } else if (direct) {
      kind = "direct message";
      if (auto ok = under("direct messages"); !ok) return fail(ok.error());
      std::optional<std::string> partner;
      // The first recipient other than the user settles the partner, and the loop stops there even
      // if that id has no known name. The index entry is tried next, then "someone".
      for (const auto& id : recipients) {
        if (user_id && id == *user_id) continue;
        if (auto it = names.users.find(id); it != names.users.end()) partner = it->second;
        break;
      }
      if (!partner && index_name) partner = without(*index_name, "Direct Message with ", "#0");
      folder_name = partner.value_or("someone");
      title = "Direct messages with " + folder_name;
      // Three or more recipients count as a group even when the type is missing or unknown.
      extra = {{"kind", kind}};
    } else if (group_type || recipients.size() >= 3) {
      kind = "group message";
      if (auto ok = under("direct messages"); !ok) return fail(ok.error());
      if (own_name) folder_name = *own_name;
      else if (index_name) folder_name = *index_name;
      else {
        // Known names are joined as "Ada, Grace"; the user and unknown ids are left out, and if
        // nobody remains the channel id names the group.
        for (const auto& id : recipients) {
          if (user_id && id == *user_id) continue;
          if (auto it = names.users.find(id); it != names.users.end())
            folder_name += (folder_name.empty() ? "" : ", ") + it->second;
        }
        if (folder_name.empty()) folder_name = "group " + channel_id;
      }
      title = folder_name;
      extra = {{"kind", kind}};
    } else {
      kind = "channel";
      if (auto ok = under("other"); !ok) return fail(ok.error());
      folder_name = index_name ? *index_name : own_name ? *own_name : "channel " + channel_id;
      title = folder_name;
      extra = {{"kind", kind}};
    }

    auto folder = chats->folder(channel_id, parent, folder_name);
    if (!folder) return fail(folder.error());
    threads::Thread thread{channel_id, title, std::move(extra), std::string("Discord's data package only has the messages you sent."),
                            std::move(messages)};
    if (auto written = chats->write(*folder, std::move(thread), report); !written) return fail(written.error());
  }
  // Reached only after every channel was handled; an earlier failure returns without this save.
  if (auto saved = chats->save(); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::discord
