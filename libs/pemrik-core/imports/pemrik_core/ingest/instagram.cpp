/*
 * Writes an Instagram JSON export into the folder of its account in four steps: the chats, then
 * posts and reels, then comments, then liked and saved posts. After the chats, a step gathers its
 * records in a ledger, under a key made of the time and a detail that tells records of one second
 * apart, and then gives the ledger up to be written. The steps add to one report and share a flag
 * that says whether a known file turned up. If it is still false at the end, the import fails with
 * a hint on how to export.
 */
#include "pemrik_core/ingest/instagram.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/hash.hpp"
#include "pemrik_core/ingest/read/threads.hpp"
#include "pemrik_core/ingest/meta.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/json_fields.hpp"
#include "pemrik_core/ingest/read/ledger.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::instagram {
namespace {

using nlohmann::json;
using json_fields::member;
using json_fields::text_at;

constexpr std::string_view kService = "Instagram";

// The pattern is a function-local static, so it is built once, on the first call. Names such as
// posts_1.json, reels.json and reels_2.json fit; the digits are required for posts but optional
// for reels.
const FixedPattern& posts_file() {
  static const FixedPattern pattern(R"(posts_\d+\.json|reels(_\d+)?\.json)");
  return pattern;
}
const FixedPattern& comments_file() {
  static const FixedPattern pattern(R"(post_comments(_\d+)?\.json|reels_comments\.json)");
  return pattern;
}

// The name of the folder that directly holds the entry: "export/content/posts_1.json" gives
// "content". The callers pass lower-cased names and compare with lower-case words.
std::string_view parent_name(std::string_view lowered) { return filing::archive::file_name(filing::archive::parent(lowered)); }

// Folds A to Z and nothing else, so bytes of non-ASCII letters must be identical. The length check
// comes first because the loop indexes both texts by the length of the first.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The first member of the object whose name equals the word ignoring ASCII letter case.
const json* member_ignoring_case(const json& object, std::string_view word) {
  // nlohmann's default object is sorted by name, so "first" means key order, not file order:
  // "Comment" would win over "comment". The result points into the object and is valid no longer
  // than it.
  for (const auto& [name, value] : object.items())
    if (ascii_equal_ignoring_case(name, word)) return &value;
  return nullptr;
}

// Zero, negative numbers, fractions and a null pointer give none.
std::optional<std::int64_t> positive(const json* value) {
  if (!value || !value->is_number_integer()) return std::nullopt;
  // An unsigned value above INT64_MAX would turn negative or wrap when read as signed, so it is
  // refused before the conversion.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  const auto n = value->get<std::int64_t>();
  return n > 0 ? std::optional<std::int64_t>(n) : std::nullopt;
}

// The first usable name from the profile files, which becomes part of the account the import files
// under. None is a normal answer: filing::account then works from the target alone.
std::optional<std::string> user_name(filing::archive::Archive& archive) {
  for (const auto& name : archive.matching(
           [](std::string_view last) { return last == "profile.json" || last == "personal_information.json"; })) {
    // A profile file that can't be read is skipped, because the import can go on without a name.
    // The import treats its content files more strictly and fails on them.
    auto value = archive.read_json(name);
    if (!value) continue;
    facebook::fix_json(*value);
    const json* found = nullptr;
    if (const auto* users = member(*value, "profile_user"); users && users->is_array() && !users->empty()) {
      const auto* map = member(users->front(), "string_map_data");
      const auto* entry = map ? member(*map, "Username") : nullptr;
      if (entry) found = member(*entry, "value");
    }
    // The nested profile_user form is tried first; a plain top-level "username" serves when that
    // gave no string.
    if (!found || !found->is_string()) found = member(*value, "username");
    if (found && found->is_string()) {
      if (auto shown = filing::doc::one_line(found->get_ref<const std::string&>()); !shown.empty()) return shown;
    }
  }
  return std::nullopt;
}

}  // namespace

// Blank text becomes nullopt rather than an empty string, so callers that test "not set yet" go on
// to the next place a value may be.
std::optional<std::string> text(const json& value, std::string_view key) {
  const auto* found = text_at(value, key);
  if (!found) return std::nullopt;
  auto shown = filing::doc::one_line(*found);
  if (shown.empty()) return std::nullopt;
  return shown;
}

// Searches depth first. An element labelled "Username" ends its own branch; if its value is blank,
// the loop one level up goes on with the next element. A "dict" list holding an element with its
// own "dict" of label "Username" and value "ana" gives "ana".
std::optional<std::string> labelled(const json& value) {
  if (const auto* label = text_at(value, "label"); label && *label == "Username") return text(value, "value");
  if (const auto* list = member(value, "dict"); list && list->is_array()) {
    for (const auto& element : *list)
      if (auto found = labelled(element)) return found;
  }
  return std::nullopt;
}

std::vector<ActivityItem> activity_items(const json& file, std::initializer_list<std::string_view> members) {
  std::vector<ActivityItem> items;
  for (const auto* record : facebook::records(file, members)) {
    ActivityItem item;
    item.owner = text(*record, "title");
    std::optional<std::int64_t> time = positive(member(*record, "timestamp"));
    // Both older layouts, the list and the map, are gathered into one list of pointers so that a
    // single loop reads them. The pointers lead into the file's JSON, which outlives the loop.
    std::vector<const json*> entries;
    if (const auto* list = member(*record, "string_list_data"); list && list->is_array())
      for (const auto& element : *list) entries.push_back(&element);
    if (const auto* map = member(*record, "string_map_data"); map && map->is_object())
      for (const auto& [name, value] : map->items()) entries.push_back(&value);
    // The record's own timestamp has priority; otherwise the first entry with a positive one
    // supplies it. The first entry with a non-blank href gives the address.
    for (const auto* entry : entries) {
      if (!item.address) item.address = text(*entry, "href");
      if (!time) time = positive(member(*entry, "timestamp"));
    }
    // The newer layout fills in just what is still unset, so a title on the record wins over the
    // "Owner" element. For the address, "href" is tried before "value".
    if (const auto* labels = member(*record, "label_values"); labels && labels->is_array()) {
      for (const auto& element : *labels) {
        if (!element.is_object()) continue;
        const auto* label = text_at(element, "label");
        const auto* title = text_at(element, "title");
        if (label && *label == "URL" && !item.address) {
          item.address = text(element, "href");
          if (!item.address) item.address = text(element, "value");
        } else if (title && *title == "Owner" && !item.owner) {
          item.owner = labelled(element);
        }
      }
    }
    if (!time) continue;
    item.at = *time;
    items.push_back(std::move(item));
  }
  return items;
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target) {
  const auto account = filing::account(target, user_name(archive));
  auto source = filing::source_folder(drive, target.vault, "instagram", account);
  if (!source) return fail(source.error());
  // The vault and account are part of the name, and a suffix such as " posts" or " likes" follows
  // it, so the stored state of two accounts or two kinds of record doesn't mix.
  const auto prefix = fmt::format("instagram {} {}", target.vault, account);
  filing::Report report;
  threads::Media media(archive);

  auto chats = threads::Chats::load(drive, prefix + " chats", "Instagram", true);
  if (!chats) return fail(chats.error());
  auto messages = vpath::join(*source, "messages");
  if (!messages) return fail(messages.error());
  auto any_chat = facebook::import_meta_chats(drive, archive, media, *chats, *messages, report);
  if (!any_chat) return fail(any_chat.error());
  // Saved before the posts are read, so that a failure further down comes after the chats' state
  // is stored.
  if (auto saved = chats->save(); !saved) return fail(saved.error());
  bool found = *any_chat;

  // Posts and reels.
  auto posts = vpath::join(*source, "posts");
  if (!posts) return fail(posts.error());
  auto posts_media = vpath::join(*posts, "media");
  if (!posts_media) return fail(posts_media.error());
  ledger::Ledger posts_ledger;
  posts_ledger.name = prefix + " posts";
  // The folder is tested as well as the file name, so a posts_1.json elsewhere in the archive is
  // not picked up.
  for (const auto& name : facebook::entries_where(archive, [](std::string_view lowered) {
         const auto parent = parent_name(lowered);
         return (parent == "content" || parent == "media") && posts_file().matches(filing::archive::file_name(lowered));
       })) {
    // Set for the file's presence, not its content: an export whose posts file holds no records
    // still counts as an Instagram export.
    found = true;
    const bool reels = filing::archive::file_name(name).starts_with("reels");
    auto value = facebook::read_meta_json(archive, name);
    if (!value) return fail(value.error());
    for (const auto* record : facebook::records(*value, {"ig_reels_media"})) {
      // An empty array that outlives the loop lets media_list be a reference in both cases,
      // without copying the media JSON.
      static const json kNone = json::array();
      const auto* listed = member(*record, "media");
      const json& media_list = listed && listed->is_array() ? *listed : kNone;
      const json* first = media_list.empty() ? nullptr : &media_list.front();
      std::string title;
      // The title of the first media element is used just when the record has no "title" member at
      // all. A record with an empty title and a first element titled "Sunset" stays untitled and
      // shows as "_A post_".
      if (const auto* own = member(*record, "title")) {
        if (own->is_string()) title = std::string(filing::doc::strip(own->get_ref<const std::string&>()));
      } else if (first) {
        if (const auto* theirs = text_at(*first, "title")) title = std::string(filing::doc::strip(*theirs));
      }
      // The same fallback applies to the time. A post without a usable time is skipped, since the
      // ledger needs a time to add it.
      const json* stamp = member(*record, "creation_timestamp");
      if (!stamp && first) stamp = member(*first, "creation_timestamp");
      const auto time = stamp ? facebook::integer_time(*stamp) : std::nullopt;
      if (!time) continue;
      std::string line = title.empty() ? std::string("_A post_") : threads::block(title);
      if (reels) line = "Reel: " + line;
      // Media lines follow the post's text, indented by two spaces. The "media/" prefix matches
      // the folder posts_media, which lies inside the posts folder.
      for (const auto& element : media_list) {
        auto shown = facebook::media_line(drive, media, element, *posts_media, "media/", false, report);
        if (!shown) return fail(shown.error());
        line += "\n  " + *shown;
      }
      const auto* uri = first ? text_at(*first, "uri") : nullptr;
      // The key is the second plus a hash of the first media's uri, or of the title when there is
      // no uri. A post at 1700000000 gets "1700000000|" and the hash. With a uri present, a
      // changed caption leaves the key as it was.
      posts_ledger.add(*time, fmt::format("{}|{}", time->time_since_epoch().count(), hash::fnv1a_hex(uri ? *uri : title)),
                       std::move(line));
    }
  }
  if (auto written = std::move(posts_ledger).write(drive, *posts, "Posts", kService, report); !written)
    return fail(written.error());

  // Comments.
  ledger::Ledger comments_ledger;
  comments_ledger.name = prefix + " comments";
  for (const auto& name : facebook::entries_where(archive, [](std::string_view lowered) {
         return parent_name(lowered) == "comments" && comments_file().matches(filing::archive::file_name(lowered));
       })) {
    found = true;
    auto value = facebook::read_meta_json(archive, name);
    if (!value) return fail(value.error());
    for (const auto* record : facebook::records(*value, {"comments_media_comments", "comments_reels_comments"})) {
      const auto* map = member(*record, "string_map_data");
      if (!map || !map->is_object() || map->empty()) continue;
      // The field names are looked up without regard to case, so "Comment" and "comment", or
      // "Media Owner" and "media owner", both work.
      const auto* comment = member_ignoring_case(*map, "comment");
      const auto* words = comment ? text_at(*comment, "value") : nullptr;
      if (!words) continue;
      const std::string said(filing::doc::strip(*words));
      if (said.empty()) continue;
      std::optional<std::string> owner;
      if (const auto* by = member_ignoring_case(*map, "media owner")) owner = text(*by, "value");
      std::optional<std::chrono::sys_seconds> time;
      if (const auto* when = member_ignoring_case(*map, "time")) {
        if (const auto* stamp = member(*when, "timestamp")) time = facebook::integer_time(*stamp);
      }
      // Without a usable "time" field, the first field in key order with a positive timestamp
      // stands in. The number is wrapped in JSON again because integer_time takes a JSON value.
      if (!time) {
        for (const auto& [field, value] : map->items()) {
          if (const auto seconds = positive(member(value, "timestamp"))) {
            time = facebook::integer_time(json(*seconds));
            break;
          }
        }
      }
      if (!time) continue;
      auto line = threads::block(said);
      if (owner) line += fmt::format(" \u2014 on @{}'s post", *owner);
      // The owner is not part of the key: the time and the stripped words alone identify a
      // comment.
      comments_ledger.add(*time, fmt::format("{}|{}", time->time_since_epoch().count(), hash::fnv1a_hex(said)),
                          std::move(line));
    }
  }
  auto comments = vpath::join(*source, "comments");
  if (!comments) return fail(comments.error());
  if (auto written = std::move(comments_ledger).write(drive, *comments, "Comments", kService, report); !written)
    return fail(written.error());

  // Liked and saved posts.
  struct Activity {
    // The file name is compared in lower case, member is the JSON member holding the records,
    // folder also ends the ledger's name, title heads the written pages, and label starts a line.
    std::string_view file, member, folder, title, label;
  };
  static constexpr Activity kActivities[] = {
      {"liked_posts.json", "likes_media_likes", "likes", "Likes", "Liked"},
      {"saved_posts.json", "saved_saved_media", "saved", "Saved posts", "Saved"},
  };
  for (const auto& activity : kActivities) {
    ledger::Ledger ledger;
    ledger.name = fmt::format("{} {}", prefix, activity.folder);
    // The file name alone decides here; unlike for posts and comments, the parent folder is not
    // tested.
    for (const auto& name : archive.matching([&](std::string_view last) { return last == activity.file; })) {
      found = true;
      auto value = facebook::read_meta_json(archive, name);
      if (!value) return fail(value.error());
      for (const auto& item : activity_items(*value, {activity.member})) {
        const auto time = facebook::integer_time(json(item.at));
        if (!time) continue;
        const auto shown = item.owner ? fmt::format("@{}'s post", *item.owner) : std::string("a post");
        // The address identifies the item, then the owner, then nothing: a like at 1700000000
        // without an address but with owner ana has the key "1700000000|ana".
        ledger.add(*time,
                   fmt::format("{}|{}", item.at, item.address ? *item.address : item.owner.value_or(std::string())),
                   fmt::format("{} {}", activity.label, filing::doc::link(shown, item.address.value_or(std::string()))));
      }
    }
    auto folder = vpath::join(*source, activity.folder);
    if (!folder) return fail(folder.error());
    if (auto written = std::move(ledger).write(drive, *folder, activity.title, kService, report); !written)
      return fail(written.error());
  }

  // The HTML test comes first because such an export is genuine but in the wrong format, which
  // calls for a different hint than an unrelated archive.
  if (!found) {
    if (facebook::is_html_export(archive))
      return fail(error::Import{"this Instagram export is in HTML: download it again and pick JSON as the format"});
    return fail(error::Import{"this doesn't look like an Instagram export: in Export your information (once Download "
                              "your information) pick JSON, then import the .zip"});
  }
  return report;
}

}  // namespace pemrik_core::ingest::instagram
