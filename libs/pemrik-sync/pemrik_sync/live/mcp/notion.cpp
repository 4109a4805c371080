/*
 * Serves Notion pages as files whose names carry the page id, so a name alone is enough to read a
 * page again. A search turns the server's answer into pages, names them and remembers their
 * address and edit time; a read takes the id back out of the name, fetches the page and adds what
 * it learned to the same memory. Listing shows that memory, and neither listing nor stat asks the
 * server. The memory is shared by the const methods, so it is touched only under the lock, which
 * is not held during a request.
 */
#include "pemrik_sync/live/mcp/notion.hpp"

#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::live::mcp::notion {

namespace {

using nlohmann::json;
using pemrik_core::live::LiveDoc;
using pemrik_core::live::LiveEntry;
using pemrik_core::live::LiveHit;
using pemrik_core::live::LiveQuery;
using pemrik_core::live::Names;

// Once this many names are held, new ones are turned away and no old one is dropped. Such a page
// can still be read, since its id is in its name, but it is missing from the listing.
constexpr std::size_t kPagesKept = 500;

constexpr std::string_view kAbout =
    "# Your Notion workspace, read live\n"
    "\n"
    "Nothing of Notion is copied to this computer: Pemrik asks Notion every time.\n"
    "\n"
    "- grep finds pages: it asks Notion's search, then shows the lines of each page that match.\n"
    "- ls shows the pages found or read lately (Notion can't list everything at once).\n"
    "- cat reads a page as Markdown. Each file name ends with the page's id.\n";

bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first of the keys holding a string, when that string isn't blank.
std::optional<std::string> first_text(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) continue;
    // The first key that holds a string decides, even when that string is blank; later keys are
    // tried only when the earlier ones are absent or not strings.
    if (blank(found->get_ref<const std::string&>())) return std::nullopt;
    return found->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

std::string_view about_text() { return kAbout; }

std::optional<std::string> page_id_of(std::string_view name) {
  if (!name.ends_with(".md")) return std::nullopt;
  name.remove_suffix(3);
  const auto space = name.rfind(' ');
  // The id is whatever follows the last space, so a title may contain spaces, and a bare "{id}.md"
  // is accepted too. An id written with dashes has 36 characters and is refused by the length
  // check.
  const std::string_view last = space == std::string_view::npos ? name : name.substr(space + 1);
  if (last.size() != 32) return std::nullopt;
  for (const char c : last)
    if (!hex(c)) return std::nullopt;
  return pemrik_core::unicode::ascii_lower(last);
}

std::optional<std::string> page_id(std::string_view text) {
  std::string digits;
  for (const char c : text)
    if (c != '-') digits += c;
  // The pieces between characters that aren't hexadecimal digits, from the last backwards.
  std::size_t end = digits.size();
  while (end > 0) {
    std::size_t begin = end;
    while (begin > 0 && hex(digits[begin - 1])) --begin;
    // Dropping the dashes can fuse the end of a title with the id: "Cafe-" before 32 digits
    // becomes a run of 36, as "Cafe" is itself hexadecimal. Taking the last 32 of the run leaves
    // the id alone.
    if (end - begin >= 32) return pemrik_core::unicode::ascii_lower(std::string_view(digits).substr(end - 32, 32));
    if (begin == 0) break;
    end = begin - 1;
  }
  return std::nullopt;
}

std::string file_name(const Found& page) {
  std::string title(pemrik_core::unicode::trim(page.title));
  if (title.empty()) title = "Untitled";
  // The id is added after the title is shortened, so a long title can't cut it off and page_id_of
  // can find it again.
  return fmt::format("{} {}.md", shorten(pemrik_core::naming::sanitize(title, 150), 80), page.id);
}

std::vector<Found> found_pages(const json& answer) {
  // Three shapes are accepted: a bare array, or an object with the array under "results" or
  // "pages". Anything else gives no pages.
  const json* list = &answer;
  if (answer.is_object()) {
    if (answer.contains("results")) {
      list = &answer["results"];
    } else if (answer.contains("pages")) {
      list = &answer["pages"];
    }
  }
  std::vector<Found> out;
  if (!list->is_array()) return out;
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    if (const auto kind = element.find("object"); kind != element.end() && *kind == "user") continue;
    Found page;
    page.url = text_member(element, "url");
    std::optional<std::string> id;
    if (const auto written = text_member(element, "id")) id = page_id(*written);
    if (!id && page.url) id = page_id(*page.url);
    // Without an id from either member no readable file name could be made, so the entry is
    // dropped.
    if (!id) continue;
    page.id = std::move(*id);
    page.title = text_member(element, "title").value_or("Untitled");
    page.edited = first_text(element, {"timestamp", "last_edited_time", "page_last_edited_at"});
    out.push_back(std::move(page));
  }
  return out;
}

// Searches depth first and stops at the first match. In a list holding {"type": "bot", "name":
// "Helper"} and then {"type": "person", "name": "Ada"}, the bot has no e-mail and isn't a person,
// so Ada is returned. An object with only an e-mail uses it as the name as well.
std::optional<Person> person(const json& value) {
  if (value.is_array()) {
    for (const auto& element : value)
      if (auto found = person(element)) return found;
    return std::nullopt;
  }
  if (!value.is_object()) return std::nullopt;
  const auto email = text_member(value, "email");
  const auto name = text_member(value, "name");
  if (name && email) return Person{*name, email};
  const auto type = value.find("type");
  if (name && type != value.end() && *type == "person") return Person{*name, std::nullopt};
  if (email && !name) return Person{*email, email};
  for (const auto& [key, member] : value.items())
    if (auto found = person(member)) return found;
  return std::nullopt;
}

NotionSource::NotionSource(std::string account, std::shared_ptr<Mcp> mcp)
    : WorkspaceSource("notion", std::move(account), std::move(mcp)) {}

Page NotionSource::known(const std::string& name) const {
  std::lock_guard hold(lock_);
  const auto found = pages_.find(name);
  // Returned as a copy, so the caller can use it after the lock is released.
  return found == pages_.end() ? Page{} : found->second;
}

void NotionSource::remember(const std::string& name, const Page& page) const {
  std::lock_guard hold(lock_);
  auto found = pages_.find(name);
  if (found == pages_.end()) {
    // Only a new name is refused here; a name already held is still updated when the map is full.
    if (pages_.size() >= kPagesKept) return;
    found = pages_.emplace(name, Page{}).first;
  }
  // Absent fields leave the old values alone, so a search answer without an edit time doesn't
  // erase one learned from a read.
  if (page.url) found->second.url = page.url;
  if (page.edited) found->second.edited = page.edited;
}

pemrik_core::Result<std::vector<LiveEntry>> NotionSource::list(const Names& folder) const {
  if (folder.empty()) {
    std::vector<LiveEntry> out{LiveEntry::file(std::string(kAboutName), kAbout.size())};
    std::lock_guard hold(lock_);
    for (const auto& [name, page] : pages_) out.push_back(LiveEntry::file(name, std::nullopt, page.edited));
    return out;
  }
  // A name shaped like a page counts as a file whether or not it is remembered.
  if (folder.size() == 1 && (folder[0] == kAboutName || page_id_of(folder[0])))
    return pemrik_core::fail(pemrik_core::error::NotAFolder{folder[0]});
  return pemrik_core::fail(not_found(folder));
}

pemrik_core::Result<LiveDoc> NotionSource::read(const Names& path) const {
  if (path.size() != 1) return pemrik_core::fail(not_found(path));
  const std::string& name = path[0];
  if (name == kAboutName) {
    LiveDoc doc;
    doc.text = std::string(kAbout);
    return doc;
  }
  const auto id = page_id_of(name);
  if (!id) return pemrik_core::fail(not_found(path));
  // Only the id is sent; the title part of the name plays no role, so an old name still reads the
  // page after it is retitled.
  auto answer = call(mcp_, "notion-fetch", json{{"id", *id}});
  if (!answer) return pemrik_core::fail(answer.error());
  std::optional<std::string> title, address, edited;
  std::string body;
  const auto value = answer->json();
  if (value && value->is_object()) {
    title = text_member(*value, "title");
    std::optional<std::string> text;
    for (const char* key : {"text", "content", "markdown"}) {
      const auto found = value->find(key);
      if (found != value->end() && found->is_string()) {
        text = found->get<std::string>();
        break;
      }
    }
    // A missing or blank text member falls back to the answer's whole text.
    body = text && !blank(*text) ? *text : answer->text;
    address = text_member(*value, "url");
    edited = first_text(*value, {"page_last_edited_at", "last_edited_time", "timestamp"});
  } else {
    body = answer->text;
  }
  if (title) {
    const auto first = body.find_first_not_of(" \t\r\n\f\v");
    // The title becomes a heading only when the body doesn't already begin with "#" after leading
    // white space.
    if (first == std::string::npos || body[first] != '#') body = fmt::format("# {}\n\n{}", *title, body);
  }
  // The address comes from the answer, else from what an earlier search or read remembered, else
  // it is built from the id.
  if (!address) address = known(name).url;
  if (!address) address = fmt::format("{}/{}", kPagesBase, *id);
  remember(name, Page{address, edited});
  LiveDoc doc;
  // Must be taken before the body is moved away on the next line.
  doc.size = body.size();
  doc.text = std::move(body);
  doc.modified = edited;
  doc.media_type = "text/markdown";
  doc.link = address;
  // Stored as JSON text, quotes included. The replace handler puts U+FFFD for invalid UTF-8, where
  // the default would throw.
  if (title) doc.fields["title"] = json(*title).dump(-1, ' ', false, json::error_handler_t::replace);
  return doc;
}

pemrik_core::Result<std::vector<LiveHit>> NotionSource::search(const LiveQuery& query) const {
  // Pages lie directly in the root, so a search limited to a folder inside it finds nothing.
  if (!query.within.empty()) return std::vector<LiveHit>{};
  auto listed = tools(mcp_);
  if (!listed) return pemrik_core::fail(listed.error());
  auto tool = pick(*listed, {"notion-search"}, [](std::string_view name) {
    return name.find("search") != std::string_view::npos && name.find("ai-search") == std::string_view::npos;
  });
  const std::string tool_name = tool ? tool->name : "notion-search";
  std::optional<std::string> limit_param;
  if (tool) {
    for (const char* wanted : {"limit", "page_size"})
      if (std::find(tool->params.begin(), tool->params.end(), wanted) != tool->params.end()) {
        limit_param = wanted;
        break;
      }
  }
  // A limit of 0 asks for and keeps one hit.
  const std::uint64_t keep = query.limit == 0 ? 1 : query.limit;
  // The request limit is capped apart from the number kept: for a limit of 120 each query asks for
  // 50, and hits from several queries can add up to 120.
  const std::uint64_t asked = std::min<std::uint64_t>(keep, 50);
  std::vector<LiveHit> hits;
  for (const auto& text : queries(query.terms, false)) {
    if (text.empty()) continue;
    json arguments{{"query", text}};
    if (limit_param) arguments[*limit_param] = asked;
    auto answer = call(mcp_, tool_name, std::move(arguments));
    // One failed call fails the whole search, and hits gathered so far are not returned. An answer
    // that isn't JSON merely adds none.
    if (!answer) return pemrik_core::fail(answer.error());
    const auto value = answer->json();
    if (!value) continue;
    for (const auto& page : found_pages(*value)) {
      const std::string name = file_name(page);
      if (hits.size() >= keep) continue;
      bool held = false;
      for (const auto& hit : hits) held = held || hit.path == Names{name};
      // Several queries can find the same page; the first hit stays, which keeps the order of
      // discovery.
      if (held) continue;
      remember(name, Page{page.url, page.edited});
      hits.push_back(LiveHit{Names{name}, std::nullopt});
    }
  }
  return hits;
}

pemrik_core::Result<LiveEntry> NotionSource::stat(const Names& path) const {
  if (path.empty()) return LiveEntry{};
  if (path.size() == 1 && path[0] == kAboutName) return LiveEntry::file(path[0], kAbout.size());
  // The shape of the name is enough here, so success doesn't show that the page exists; only a
  // read finds that out. The size stays unknown.
  if (path.size() == 1 && page_id_of(path[0])) return LiveEntry::file(path[0], std::nullopt, known(path[0]).edited);
  return pemrik_core::fail(not_found(path));
}

}  // namespace pemrik_sync::live::mcp::notion
