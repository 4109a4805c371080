/*
 * Turns bookmark files that browsers export as HTML into Markdown documents, one per top-level
 * folder name. `import` picks the HTML entries out of the archive, and `parse` walks each text tag
 * by tag, keeping the open folders on a stack to build a tree. The trees are then grouped by
 * lower-cased name, so folders of the same name from several files share a document. `render`
 * writes each tree as headings and lists, with `bookmark_line` giving the single entries. Folders
 * without a bookmark at any depth are left out.
 */
#include "pemrik_core/ingest/bookmarks.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <map>

namespace pemrik_core::ingest::bookmarks {

namespace {

// Folders deeper than this below the root merge into the deepest one.
constexpr std::size_t kMaxFolders = 33;

// Plain ranges need no locale and accept any byte; std::isalnum must not be given a negative char,
// which a UTF-8 byte can be.
bool is_tag_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_attribute_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// `attributes` is a view into the scanned text, so a Tag must not outlive that text. For `<A
// HREF="x">` at offset 10, `start` is 10, `end` is 22 and `name` is "a".
struct Tag {
  std::size_t start = 0, end = 0;  // the match, "<" to ">" included
  bool closing = false;
  std::string name;  // lower case
  std::string_view attributes;
};

// The next tag at or after `from`: "<", an optional "/", letters and digits, anything but ">",
// then ">". Once no ">" is left no tag can follow, so the scan ends there.
std::optional<Tag> next_tag(std::string_view text, std::size_t from) {
  for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::size_t i = at + 1;
    const bool closing = i < text.size() && text[i] == '/';
    if (closing) ++i;
    const std::size_t name_start = i;
    while (i < text.size() && is_tag_char(text[i])) ++i;
    // A "<" with no letter or digit after it, as in "<!DOCTYPE" or "a < b", is no tag; its
    // characters stay part of the surrounding text.
    if (i == name_start) continue;
    const auto close = text.find('>', i);
    if (close == std::string_view::npos) return std::nullopt;
    return Tag{at, close + 1, closing, unicode::ascii_lower(text.substr(name_start, i - name_start)),
               text.substr(i, close - i)};
  }
  return std::nullopt;
}

// The first attribute `name="value"` of that name (any letter case), references replaced.
std::optional<std::string> attribute(std::string_view attributes, std::string_view wanted) {
  std::size_t p = 0;
  while (p < attributes.size()) {
    if (!is_attribute_char(attributes[p])) {
      ++p;
      continue;
    }
    std::size_t q = p;
    while (q < attributes.size() && is_attribute_char(attributes[q])) ++q;
    std::size_t i = q;
    while (i < attributes.size() && is_space(attributes[i])) ++i;
    // Stays false for a name without "=", or with a value that isn't in double quotes; such
    // attributes are passed over.
    bool matched = false;
    std::size_t value_start = 0, value_end = 0;
    if (i < attributes.size() && attributes[i] == '=') {
      ++i;
      while (i < attributes.size() && is_space(attributes[i])) ++i;
      if (i < attributes.size() && attributes[i] == '"') {
        const auto quote = attributes.find('"', i + 1);
        if (quote != std::string_view::npos) {
          matched = true;
          value_start = i + 1;
          value_end = quote;
        }
      }
    }
    if (!matched) {
      p = q;  // every later start inside this name fails the same way
      continue;
    }
    if (unicode::ascii_lower(attributes.substr(p, q - p)) == unicode::ascii_lower(wanted))
      return extract::unescape_html(attributes.substr(value_start, value_end - value_start));
    // Going on behind the closing quote keeps words inside a value, such as "href" within a long
    // title, from being taken for attribute names.
    p = value_end + 1;
  }
  return std::nullopt;
}

// Reads ADD_DATE as seconds since 1970. Larger units are scaled down by thousands until the value
// is at most 100,000,000,000: 1700000000000 (milliseconds) becomes 1700000000 after one division,
// the same moment in microseconds after two. Text that isn't a whole number, overflow, zero and
// negative values give nothing.
std::optional<std::int64_t> added_of(std::string_view text) {
  text = unicode::trim(text);
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // std::from_chars takes a leading minus but no plus, so the sign is stripped first and just the
  // minus put back.
  const std::string digits = (negative ? "-" : "") + std::string(text);
  std::int64_t value = 0;
  const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (failed != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  while (value > 100'000'000'000) value /= 1000;
  if (value <= 0) return std::nullopt;
  return value;
}

// Where the text up to the next tag belongs. It is set by an opening tag and used up at the very
// next tag, whichever that is.
enum class Capture { None, Title, FolderName, LinkText, Description };

// Needs at least two folders on the stack, as the closed one moves into the one below it. Until
// then a folder isn't part of its parent.
void close_top(std::vector<Folder>& stack) {
  auto top = std::move(stack.back());
  stack.pop_back();
  stack.back().folders.push_back(std::move(top));
}

}  // namespace

std::size_t Folder::count() const {
  std::size_t total = bookmarks.size();
  for (const auto& folder : folders) total += folder.count();
  return total;
}

// Expects a name already in lower case, since the words are compared as they stand, anywhere in
// the name.
bool is_bookmarks_name(std::string_view lowered) {
  static constexpr std::string_view kWords[] = {
      "bookmark", "lesezeichen", "marcadores", "favoris", "segnalibri", "favoritos", "bladwijzers", "ブックマーク", "书签",
      "書籤",     "북마크",      "закладки",   "zakładki", "yer işaretleri", "bogmærker", "bokmerker", "bokmärken",
      "kirjanmerkit"};
  for (const auto word : kWords)
    if (lowered.find(word) != std::string_view::npos) return true;
  return false;
}

// `folders` is the stack of open folders with the root at the front. `lists` has one entry per
// open DL, true if that DL opened a folder, so that a closing tag closes a folder just when its
// own list had opened one. The outermost DL, with no H3 before it, is false.
Folder parse(std::string_view text) {
  std::vector<Folder> folders(1);
  std::vector<bool> lists;
  std::optional<std::string> folder_name;
  std::optional<std::pair<std::string, std::optional<std::int64_t>>> link;
  Capture capture = Capture::None;
  bool after_bookmark = false;
  std::string title, buffer;
  std::size_t previous = 0;
  for (auto tag = next_tag(text, 0); tag; tag = next_tag(text, tag->end)) {
    buffer.append(text.substr(previous, tag->start - previous));
    previous = tag->end;
    std::string captured = extract::unescape_html(filing::doc::one_line(buffer));
    buffer.clear();
    // Fetched anew for each tag, because pushing or closing a folder below changes the vector and
    // leaves the reference dangling.
    auto& top = folders.back();
    switch (capture) {
      case Capture::Title: title = std::move(captured); break;
      case Capture::FolderName: folder_name = std::move(captured); break;
      case Capture::LinkText:
        // The link waits here from its opening tag until its text is known, which is at the tag
        // after it.
        if (link) {
          top.bookmarks.push_back(Bookmark{link->second, std::move(captured), std::move(link->first), {}});
          link.reset();
          after_bookmark = true;
        }
        break;
      case Capture::Description:
        if (!top.bookmarks.empty()) top.bookmarks.back().description = std::move(captured);
        break;
      case Capture::None: break;
    }
    capture = Capture::None;
    if (tag->closing) {
      if (tag->name == "dl" && !lists.empty()) {
        const bool opened_folder = lists.back();
        lists.pop_back();
        if (opened_folder && folders.size() >= 2) close_top(folders);
      }
      continue;
    }
    if (tag->name == "h1") {
      capture = Capture::Title;
    } else if (tag->name == "h3") {
      after_bookmark = false;
      capture = Capture::FolderName;
    } else if (tag->name == "dd") {
      // A DD describes the bookmark just before it; an H3 or DL in between clears the flag, so
      // folder notes don't end up on a bookmark.
      if (after_bookmark) capture = Capture::Description;
      after_bookmark = false;
    } else if (tag->name == "dl") {
      // The root counts towards the limit, leaving 32 nested levels. Past that the list is entered
      // as false and its bookmarks land in the folder on top.
      if (folder_name && folders.size() < kMaxFolders) {
        folders.push_back(Folder{std::move(*folder_name), {}, {}});
        lists.push_back(true);
      } else {
        lists.push_back(false);
      }
      // A moved-from optional still holds a value, so without the reset the next DL would open
      // another folder.
      folder_name.reset();
      after_bookmark = false;
    } else if (tag->name == "a") {
      auto href = attribute(tag->attributes, "href");
      // An anchor without an address is no bookmark; its text is dropped, as nothing is being
      // captured.
      if (!href) continue;
      const auto added = attribute(tag->attributes, "add_date");
      link.emplace(std::move(*href), added ? added_of(*added) : std::nullopt);
      capture = Capture::LinkText;
    }
  }
  while (folders.size() >= 2) close_top(folders);
  // By now lists left open at the end of the text have been folded into their parents, so the
  // front holds the whole tree.
  folders.front().name = title.empty() ? "Bookmarks" : title;
  return std::move(folders.front());
}

// Gives nothing for "place:" addresses, which are Firefox's stored queries and not pages.
// "javascript:" ones are written as plain text without a link.
std::optional<std::string> bookmark_line(const Bookmark& bookmark) {
  const auto address = std::string(unicode::trim(bookmark.url));
  if (address.starts_with("place:")) return std::nullopt;
  const std::string text = bookmark.title.empty() ? address : bookmark.title;
  std::string line = unicode::ascii_lower(address).starts_with("javascript:") ? "- " + filing::doc::one_line(text) + " (bookmarklet)"
                                                                     : "- " + filing::doc::link(text, address);
  if (bookmark.added)
    if (const auto local = calendar::local_time(*bookmark.added))
      line += fmt::format(" · added {:04}-{:02}-{:02}", local->year, local->month, local->day);
  if (!bookmark.description.empty()) line += " — " + bookmark.description;
  return line;
}

// `path` holds the names from below the root down to this folder, so its length equals `depth`.
// Depth 0 gets no heading, as the document's title already names it.
void render(const Folder& folder, std::size_t depth, std::vector<std::string>& path, std::string& out) {
  if (folder.count() == 0) return;
  if (depth >= 1) {
    std::string heading = folder.name;
    // Markdown has six heading levels. Depth 1 gets "##" and depth 5 "######"; from depth 6 on the
    // level stays at six and the heading spells out the path, as in "A › B › C › D › E › F".
    if (depth + 1 > 6) {
      heading.clear();
      for (const auto& name : path) heading += (heading.empty() ? "" : " › ") + name;
    }
    if (heading.empty()) heading = "Untitled folder";
    out += std::string(std::min<std::size_t>(depth + 1, 6), '#') + " " + heading + "\n\n";
  }
  std::string lines;
  for (const auto& bookmark : folder.bookmarks)
    if (const auto line = bookmark_line(bookmark)) lines += (lines.empty() ? "" : "\n") + *line;
  if (!lines.empty()) out += lines + "\n\n";
  for (const auto& sub : folder.folders) {
    path.push_back(sub.name);
    render(sub, depth + 1, path, out);
    path.pop_back();
  }
}

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  const auto account = filing::account(target);
  auto folder = filing::source_folder(drive, target.vault, "bookmarks", account);
  if (!folder) return fail(folder.error());

  // If at least one file name contains a bookmark word, just those files are read; otherwise all
  // the HTML files are tried.
  std::vector<std::string> html, named;
  for (const auto& entry : picked.entries()) {
    const auto lowered = unicode::lower(entry.name);
    if (!lowered.ends_with(".html") && !lowered.ends_with(".htm")) continue;
    html.push_back(entry.name);
    if (is_bookmarks_name(filing::archive::file_name(lowered))) named.push_back(entry.name);
  }
  std::map<std::string, std::vector<Folder>> merged;
  bool any = false;
  for (const auto& name : named.empty() ? html : named) {
    auto text = picked.read_text(name);
    if (!text) return fail(text.error());
    const auto head = unicode::lower(std::string_view(*text).substr(0, std::min<std::size_t>(text->size(), 4096)));
    // Accepts the format's doctype near the start, or, for files without it, a DL near the start
    // plus a DT directly followed by a link anywhere.
    const bool marked = head.find("netscape-bookmark-file") != std::string::npos ||
                        (head.find("<dl") != std::string::npos &&
                         unicode::lower(*text).find("<dt><a href") != std::string::npos);
    if (!marked) continue;
    any = true;
    auto root = parse(*text);
    // With its subfolders taken out, the root counts and renders just the loose bookmarks, which
    // go into a document named after the file's title.
    auto subfolders = std::move(root.folders);
    root.folders.clear();
    if (root.count() > 0) merged[unicode::lower(root.name)].push_back(std::move(root));
    for (auto& sub : subfolders)
      if (sub.count() > 0) merged[unicode::lower(sub.name)].push_back(std::move(sub));
  }
  if (!any)
    return fail(error::Import{
        "this doesn't look like a bookmarks export: save your bookmarks as an HTML file from the browser's bookmark "
        "manager"});

  filing::Report report;
  // The map runs in key order, so documents come out in the same order whatever the order of the
  // archive. The name shown is spelled as in the first folder met.
  for (const auto& [key, list] : merged) {
    const auto& name = list.front().name;
    filing::doc::Doc document;
    std::size_t total = 0;
    for (const auto& each : list) {
      std::vector<std::string> path;
      render(each, 0, path, document.body);
      total += each.count();
    }
    document.front = {{"service", "Browser bookmarks"}, {"folder", name}, {"bookmarks", total}};
    document.title = name;
    auto path = filing::md_path(*folder, name);
    if (!path) return fail(path.error());
    if (auto written = filing::doc::put_doc(drive, *path, document, std::nullopt, report); !written) return fail(written.error());
  }
  return report;
}

}  // namespace pemrik_core::ingest::bookmarks
