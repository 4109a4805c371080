#include "pemrik_core/links/bookmarks.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <set>

namespace pemrik_core::links::browser {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::int64_t kChromiumEpoch = 11'644'473'600;

std::string string_at(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

// "date_added": microseconds since 1601 as a number or a text of digits.
std::optional<std::int64_t> chrome_added(const json& object) {
  const auto found = object.find("date_added");
  if (found == object.end()) return std::nullopt;
  std::int64_t micros = 0;
  if (found->is_number_integer()) {
    micros = found->is_number_unsigned()
                 ? static_cast<std::int64_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(), INT64_MAX))
                 : found->get<std::int64_t>();
  } else if (found->is_string()) {
    std::string_view text = found->get_ref<const std::string&>();
    if (text.starts_with('+')) text.remove_prefix(1);
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), micros);
    if (text.empty() || code != std::errc() || end != text.data() + text.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  const std::int64_t seconds = micros / 1'000'000 - kChromiumEpoch;
  if (seconds < 1) return std::nullopt;
  return seconds;
}

void chrome_children(const json& value, std::size_t level, Folder& folder);

Folder chrome_folder(const json& value, std::size_t level) {
  Folder folder;
  folder.name = string_at(value, "name");
  chrome_children(value, level, folder);
  return folder;
}

void chrome_children(const json& value, std::size_t level, Folder& folder) {
  const auto children = value.find("children");
  if (children == value.end() || !children->is_array()) return;
  for (const auto& child : *children) {
    if (!child.is_object()) continue;
    const std::string type = string_at(child, "type");
    if (type == "folder") {
      if (level >= kDeepestLevel) chrome_children(child, level, folder);
      else folder.folders.push_back(chrome_folder(child, level + 1));
    } else if (type == "url") {
      folder.bookmarks.push_back(Bookmark{chrome_added(child), string_at(child, "name"), string_at(child, "url")});
    }
  }
}

// The roots of Firefox's bookmarks by their fixed ids, in the order shown, with their names
// in Firefox's own words; the tags root holds copies of tagged bookmarks and is left out.
constexpr std::pair<std::string_view, std::string_view> kFirefoxRoots[] = {{"toolbar_____", "Bookmarks Toolbar"},
                                                                          {"menu________", "Bookmarks Menu"},
                                                                          {"unfiled_____", "Other Bookmarks"},
                                                                          {"mobile______", "Mobile Bookmarks"}};
constexpr std::string_view kFirefoxRoot = "root________";
constexpr std::string_view kFirefoxTags = "tags________";

struct FirefoxTree {
  std::map<std::int64_t, std::vector<const PlacesRow*>> children;
  // Each folder is entered once, so a parent loop in a damaged file ends.
  std::set<std::int64_t> entered;
};

void firefox_children(FirefoxTree& tree, std::int64_t id, std::size_t level, Folder& folder) {
  if (!tree.entered.insert(id).second) return;
  const auto found = tree.children.find(id);
  if (found == tree.children.end()) return;
  for (const PlacesRow* row : found->second) {
    if (row->type == 1) {
      std::optional<std::int64_t> added;
      if (row->added_micros && *row->added_micros >= 1'000'000) added = *row->added_micros / 1'000'000;
      folder.bookmarks.push_back(Bookmark{added, row->title, row->url});
    } else if (row->type == 2) {
      if (level >= kDeepestLevel) {
        firefox_children(tree, row->id, level, folder);
      } else {
        Folder inner;
        inner.name = row->title;
        firefox_children(tree, row->id, level + 1, inner);
        folder.folders.push_back(std::move(inner));
      }
    }
  }
}

Result<std::vector<PlacesRow>> places_rows(const sqlite::Database& db) {
  auto rows = db.prepare(
      "SELECT b.id, b.type, COALESCE(b.parent, 0), COALESCE(b.position, 0), COALESCE(b.guid, ''), "
      "COALESCE(b.title, ''), b.dateAdded, COALESCE(p.url, '') FROM moz_bookmarks b LEFT JOIN moz_places p ON p.id = b.fk");
  if (!rows) return fail(rows.error());
  std::vector<PlacesRow> out;
  while (true) {
    auto row = rows->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    PlacesRow read;
    auto id = rows->integer(0);
    auto type = rows->integer(1);
    auto parent = rows->integer(2);
    auto position = rows->integer(3);
    auto guid = rows->text(4);
    auto title = rows->text(5);
    auto added = rows->optional_integer(6);
    auto url = rows->text(7);
    if (!id || !type || !parent || !position || !guid || !title || !added || !url) continue;
    out.push_back(PlacesRow{*id, *parent, *position, *type, std::move(*guid), std::move(*title), *added, std::move(*url)});
  }
  return out;
}

void render_folder(const Folder& folder, std::size_t level, std::vector<std::string_view>& path, std::string& out) {
  if (folder.count() == 0) return;
  if (level >= 1) {
    std::string heading;
    if (level >= 6) {
      for (const auto name : path) heading += (heading.empty() ? "" : " \u203a ") + std::string(name);
    } else {
      heading = folder.name;
    }
    if (heading.empty()) heading = "Untitled folder";
    out += std::string(std::min<std::size_t>(level + 1, 6), '#') + " " + heading + "\n\n";
  }
  if (!folder.bookmarks.empty()) {
    for (std::size_t i = 0; i < folder.bookmarks.size(); ++i) {
      if (i > 0) out += '\n';
      out += bookmark_line(folder.bookmarks[i]);
    }
    out += "\n\n";
  }
  for (const auto& inner : folder.folders) {
    path.push_back(inner.name);
    render_folder(inner, level + 1, path, out);
    path.pop_back();
  }
}

Error unreadable_bookmarks(const Profile& profile, std::string_view reason) {
  return error::Live{fmt::format("couldn't read {}'s bookmarks: {}", label(profile.browser), reason)};
}

}  // namespace

std::uint64_t Folder::count() const {
  std::uint64_t total = bookmarks.size();
  for (const auto& inner : folders) total += inner.count();
  return total;
}

fs::path bookmarks_file(const Profile& profile) {
  return profile.folder / (is_firefox(profile) ? "places.sqlite" : "Bookmarks");
}

std::expected<Folder, std::string> chrome_bookmarks(std::string_view text) {
  auto parsed = filing::json_stream::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  Folder root;
  if (!parsed->is_object()) return root;
  const auto roots = parsed->find("roots");
  if (roots == parsed->end() || !roots->is_object()) return root;
  std::vector<std::string> order = {"bookmark_bar", "other", "synced"};
  std::vector<std::string> others;
  for (const auto& [key, value] : roots->items())
    if (std::find(order.begin(), order.end(), key) == order.end()) others.push_back(key);
  std::sort(others.begin(), others.end());
  order.insert(order.end(), others.begin(), others.end());
  for (const auto& key : order) {
    const auto found = roots->find(key);
    if (found == roots->end() || !found->is_object() || !found->contains("children")) continue;
    root.folders.push_back(chrome_folder(*found, 1));
  }
  return root;
}

Folder firefox_tree(const std::vector<PlacesRow>& rows) {
  FirefoxTree tree;
  std::optional<std::int64_t> root;
  for (const auto& row : rows) {
    tree.children[row.parent].push_back(&row);
    if (row.guid == kFirefoxRoot) root = row.id;
  }
  for (auto& [parent, children] : tree.children)
    std::stable_sort(children.begin(), children.end(),
                     [](const PlacesRow* a, const PlacesRow* b) { return a->position < b->position; });
  Folder top;
  if (!root) return top;
  tree.entered.insert(*root);
  std::vector<const PlacesRow*> roots = tree.children[*root];
  std::vector<const PlacesRow*> ordered;
  for (const auto& [guid, name] : kFirefoxRoots)
    for (const PlacesRow* row : roots)
      if (row->guid == guid) ordered.push_back(row);
  for (const PlacesRow* row : roots) {
    const bool known = std::any_of(std::begin(kFirefoxRoots), std::end(kFirefoxRoots),
                                   [&](const auto& entry) { return entry.first == row->guid; });
    if (!known && row->guid != kFirefoxTags) ordered.push_back(row);
  }
  for (const PlacesRow* row : ordered) {
    if (row->type != 2) continue;
    Folder folder;
    folder.name = row->title;
    for (const auto& [guid, name] : kFirefoxRoots)
      if (row->guid == guid) folder.name = std::string(name);
    firefox_children(tree, row->id, 1, folder);
    top.folders.push_back(std::move(folder));
  }
  return top;
}

Result<std::optional<Folder>> bookmarks(const Profile& profile) {
  const fs::path file = bookmarks_file(profile);
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::optional<Folder>();
  if (is_firefox(profile)) {
    // Firefox keeps its places database open and locked: it is read from a private copy.
    auto copy = TempCopy::of(file, profile.browser);
    if (!copy) return fail(unreadable_bookmarks(profile, copy.error().message()));
    auto db = sqlite::Database::open_copy(copy->path(), [](std::string_view message) -> Error {
      return error::Live{std::string(message)};
    });
    if (!db) return fail(unreadable_bookmarks(profile, db.error().message()));
    auto rows = places_rows(*db);
    if (!rows) return fail(unreadable_bookmarks(profile, rows.error().message()));
    return std::optional(firefox_tree(*rows));
  }
  auto fd = files::open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(fd.error());
  auto bytes = files::read_up_to(fd->get(), kMaxBookmarksFile + 1);
  if (!bytes) return fail(bytes.error());
  if (bytes->size() > kMaxBookmarksFile)
    return fail(unreadable_bookmarks(profile, fmt::format("the file is larger than {} MB", kMaxBookmarksFile >> 20)));
  auto tree = chrome_bookmarks(*bytes);
  if (!tree) return fail(unreadable_bookmarks(profile, tree.error()));
  return std::optional(std::move(*tree));
}

std::string bookmark_line(const Bookmark& bookmark) {
  const std::string url(unicode::trim(bookmark.url));
  const std::string name(unicode::trim(bookmark.name));
  const std::string text = name.empty() ? url : name;
  std::string line;
  if (url.size() >= 11 && unicode::lower(url.substr(0, 11)) == "javascript:")
    line = "- " + filing::doc::one_line(text) + " (bookmarklet)";
  else
    line = "- " + filing::doc::link(text, url);
  if (bookmark.added)
    if (const auto day = calendar::local_time(*bookmark.added))
      line += fmt::format(" \u00b7 added {:04}-{:02}-{:02}", day->year, day->month, day->day);
  return line;
}

std::string bookmarks_doc(std::string_view label, const Folder& root) {
  std::string body;
  std::vector<std::string_view> path;
  render_folder(root, 0, path, body);
  filing::doc::Doc doc;
  doc.front = {{"service", std::string(label)}, {"bookmarks", root.count()}};
  doc.title = fmt::format("{} bookmarks", label);
  doc.body = std::move(body);
  return doc.render();
}

}  // namespace pemrik_core::links::browser
