#include "pemrik_core/links/bookmarks.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/extract/plist.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <memory>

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

struct FreePlist {
  void operator()(plist_t p) const { plist_free(p); }
};

plist_t item(plist_t dictionary, const char* key) {
  if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(dictionary, key);
}

std::optional<std::string> plist_text(plist_t node) {
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (!text) return std::nullopt;
  return unicode::valid_utf8(std::string_view(text, static_cast<std::size_t>(length)));
}

std::string safari_title(plist_t folder) {
  const auto title = plist_text(item(folder, "Title"));
  if (!title) return {};
  if (*title == "com.apple.ReadingList") return "Reading List";
  if (*title == "BookmarksMenu") return "Bookmarks Menu";
  if (*title == "BookmarksBar") return "Favourites";
  return *title;
}

std::optional<std::int64_t> safari_added(plist_t bookmark) {
  plist_t date = item(item(bookmark, "ReadingList"), "DateAdded");
  if (!date || plist_get_node_type(date) != PLIST_DATE) return std::nullopt;
  int32_t sec = 0;
  int32_t usec = 0;
  plist_get_date_val(date, &sec, &usec);
  // The library counts from 2001-01-01.
  const std::int64_t unix = std::int64_t{sec} + 978'307'200;
  if (unix < 0) return std::nullopt;
  return unix;
}

void safari_children(plist_t value, std::size_t level, Folder& folder);

std::optional<Folder> safari_folder(plist_t value, std::size_t level) {
  if (!value || plist_get_node_type(value) != PLIST_DICT) return std::nullopt;
  Folder folder;
  folder.name = safari_title(value);
  safari_children(value, level, folder);
  return folder;
}

void safari_children(plist_t value, std::size_t level, Folder& folder) {
  plist_t children = item(value, "Children");
  if (!children || plist_get_node_type(children) != PLIST_ARRAY) return;
  const uint32_t size = plist_array_get_size(children);
  for (uint32_t i = 0; i < size; ++i) {
    plist_t child = plist_array_get_item(children, i);
    if (!child || plist_get_node_type(child) != PLIST_DICT) continue;
    const auto type = plist_text(item(child, "WebBookmarkType"));
    if (type == "WebBookmarkTypeLeaf") {
      folder.bookmarks.push_back(Bookmark{safari_added(child), plist_text(item(item(child, "URIDictionary"), "title")).value_or(""),
                                          plist_text(item(child, "URLString")).value_or("")});
    } else if (type == "WebBookmarkTypeList") {
      if (level >= kDeepestLevel) safari_children(child, level, folder);
      else if (auto inner = safari_folder(child, level + 1)) folder.folders.push_back(std::move(*inner));
    }
  }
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
  return profile.folder / (profile.browser == "safari" ? "Bookmarks.plist" : "Bookmarks");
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

std::expected<Folder, std::string> safari_bookmarks(std::string_view bytes) {
  if (bytes.size() > UINT32_MAX) return std::unexpected(std::string("the file is too large"));
  if (!extract::plist::within_limits(bytes)) return std::unexpected(std::string("it is damaged or nested too deeply"));
  plist_t top = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &top);
  if (!top) return std::unexpected(std::string("it is not a property list"));
  std::unique_ptr<void, FreePlist> owner(top);
  return safari_folder(top, 0).value_or(Folder{});
}

Result<std::optional<Folder>> bookmarks(const Profile& profile) {
  const fs::path file = bookmarks_file(profile);
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::optional<Folder>();
  auto fd = files::open(file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return fail(fd.error());
  const bool safari = profile.browser == "safari";
  // A Safari file is at most what a property list can hold; a Chromium file over the limit is refused.
  const std::uint64_t most = safari ? std::uint64_t{UINT32_MAX} + 1 : kMaxBookmarksFile + 1;
  auto bytes = files::read_up_to(fd->get(), most);
  if (!bytes) return fail(bytes.error());
  if (!safari && bytes->size() > kMaxBookmarksFile)
    return fail(unreadable_bookmarks(profile, fmt::format("the file is larger than {} MB", kMaxBookmarksFile >> 20)));
  auto tree = safari ? safari_bookmarks(*bytes) : chrome_bookmarks(*bytes);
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
