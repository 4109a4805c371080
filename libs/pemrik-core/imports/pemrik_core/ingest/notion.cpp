/*
 * Files a Notion Markdown & CSV export as linked Markdown documents. `import` strips each entry's
 * wrapper folders with `inner_parts`, builds a folder tree, and has `plan` fix every destination
 * before anything is written, because a page's links can point to items that come later. The
 * resulting works are then written one by one: pages through `rewrite_links`, tables as Markdown
 * tables whose rows link to their pages, and other files as they are. Ids taken from the entry
 * names tie pages, tables and folders together, and through the saved state they keep an item's
 * file name from one run to the next.
 */
#include "pemrik_core/ingest/notion.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/places.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/filing/writers.hpp"
#include "pemrik_core/ingest/evernote.hpp"
#include "pemrik_core/ingest/read/fixed_pattern.hpp"
#include "pemrik_core/ingest/read/hosts.hpp"
#include "pemrik_core/naming.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <deque>

namespace pemrik_core::ingest::notion {

namespace {

using json = nlohmann::json;

constexpr std::size_t kLongestTarget = 2047;
constexpr std::size_t kLongestCell = 300;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool all_hex(std::string_view text) { return !text.empty() && std::ranges::all_of(text, is_hex); }

// Names are compared in NFC and lower case, so two that differ only in case or in composed accents
// count as the same name.
std::string name_key(std::string_view name) { return unicode::lower(vpath::nfc(name)); }
std::string folder_key(const VPath& folder) { return unicode::lower(vpath::nfc(folder.str())); }

std::string joined(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// A name that is just ".md" is left whole, so the result is empty only for an empty name.
std::string without_md(std::string_view name) {
  if (name.size() > 2 && name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

// One item of an export folder, gathered from up to four entries that share an id: its subfolder,
// its page and its two tables. `plan` gives them all one name.
struct Node {
  std::string title;
  std::optional<std::string> id;
  std::optional<std::string> folder;
  std::optional<std::string> md, csv, csv_all;
};

std::string escape_bars(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string row(const std::vector<std::string>& cells) {
  std::string out = "| ";
  for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? " | " : "") + cells[i];
  return out + " |";
}

bool blank_record(const std::vector<std::string>& cells) {
  return std::ranges::all_of(cells, [](const std::string& cell) { return unicode::trim(cell).empty(); });
}

// An incomplete or non-hex escape stays as written, so "50%" comes through unchanged. The check
// for valid UTF-8 has to wait for the end, because one character may take several escapes:
// "%C3%A9" is a single "é".
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
      continue;
    }
    out += text[i];
  }
  return unicode::valid_utf8(out);
}

// The drive path a link target of a page in `folder` points to, when it is in the plan.
std::optional<VPath> target_of(std::string_view p, const std::string& folder, const Plan& plan) {
  if (const auto scheme = p.find("://"); scheme != std::string_view::npos) {
    const auto after = p.substr(scheme + 3);
    const auto host = after.substr(0, after.find('/'));
    if (!host.ends_with(hosts::kNotionDomain) && !host.ends_with(hosts::kNotionSiteDomain)) return std::nullopt;
    auto address = after.substr(0, after.find('?'));
    // The id is whatever follows the last "/" or "-", so "Trip-" and 32 hex digits yields the
    // digits. They are lowered for the lookup because `split_id` stores ids in lower case.
    const auto cut = address.find_last_of("/-");
    const auto last = cut == std::string_view::npos ? address : address.substr(cut + 1);
    if (last.size() != 32 || !all_hex(last)) return std::nullopt;
    const auto found = plan.by_id.find(unicode::ascii_lower(last));
    if (found == plan.by_id.end()) return std::nullopt;
    return found->second;
  }
  // A colon rules out targets such as "mailto:". The query is cut off before decoding, so an
  // escaped question mark stays part of the file name.
  if (p.empty() || p.find(':') != std::string_view::npos) return std::nullopt;
  const auto decoded = percent_decoded(p.substr(0, p.find('?')));
  std::vector<std::string> pieces;
  // The path is resolved from the page's folder in the export, not in the drive: from "A/B", the
  // target "../C.md" becomes "A/C.md". Climbing above the export's root gives nothing. The key
  // must equal an inner path recorded by `plan`, letter case included.
  for (const auto piece : std::views::split(std::string_view(folder), '/'))
    if (!piece.empty()) pieces.emplace_back(piece.begin(), piece.end());
  for (const auto piece_range : std::views::split(std::string_view(decoded), '/')) {
    const std::string_view piece(piece_range.begin(), piece_range.end());
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (pieces.empty()) return std::nullopt;
      pieces.pop_back();
      continue;
    }
    pieces.emplace_back(piece);
  }
  std::string key;
  for (const auto& piece : pieces) key += (key.empty() ? "" : "/") + piece;
  const auto found = plan.by_path.find(key);
  if (found == plan.by_path.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// Splits an entry name into its parts without the export's wrappers, or gives nothing when a part
// starts with a dot or is "__MACOSX". The parts are views into `entry`, which must outlive them.
std::optional<std::vector<std::string_view>> inner_parts(std::string_view entry) {
  std::vector<std::string_view> parts;
  for (const auto piece : std::views::split(entry, '/'))
    if (!piece.empty()) parts.emplace_back(piece.begin(), piece.end());
  if (parts.empty()) return std::nullopt;
  for (const auto part : parts)
    if (part.starts_with('.') || part == "__MACOSX") return std::nullopt;
  std::size_t first = 0;
  // Wrappers come off the front for as long as two parts remain, so the file name itself is never
  // removed. "Export-1a2b-Part-2" is lowered, loses "export-" and "-part-2", and goes because
  // "1a2b" is hex; "Export-notes" stays.
  while (parts.size() - first >= 2) {
    const auto lowered = unicode::ascii_lower(parts[first]);
    if (lowered.size() >= 4 && lowered.ends_with(".zip")) {
      ++first;
      continue;
    }
    if (lowered.starts_with("export-")) {
      std::string_view rest = std::string_view(lowered).substr(7);
      if (const auto at = rest.rfind("-part-"); at != std::string_view::npos) {
        const auto number = rest.substr(at + 6);
        if (!number.empty() && std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; }))
          rest = rest.substr(0, at);
      }
      if (!rest.empty() && std::ranges::all_of(rest, [](char c) { return is_hex(c) || c == '-'; })) {
        ++first;
        continue;
      }
    }
    break;
  }
  parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(first));
  return parts;
}

// The id is the last 32 characters, if all are hex and either a space precedes them or they are
// the whole name. Without that space, a long hex ending stays part of the title. A name that is
// only an id gets the title "Untitled".
Titled split_id(std::string_view name) {
  if (name.size() >= 32) {
    const auto digits = name.substr(name.size() - 32);
    if (all_hex(digits) && (name.size() == 32 || name[name.size() - 33] == ' ')) {
      auto title = std::string(unicode::trim(name.substr(0, name.size() - 32)));
      return {title.empty() ? "Untitled" : title, unicode::ascii_lower(digits)};
    }
  }
  return {std::string(unicode::trim(name)), std::nullopt};
}

std::optional<Named> page_or_table(std::string_view file_name) {
  const auto lowered = unicode::ascii_lower(file_name);
  if (lowered.ends_with(".md")) {
    auto titled = split_id(file_name.substr(0, file_name.size() - 3));
    return Named{std::move(titled.title), std::move(titled.id), Kind::Page};
  }
  if (lowered.ends_with(".csv")) {
    auto stem = file_name.substr(0, file_name.size() - 4);
    auto kind = Kind::Table;
    // The "_all" ending has to go before `split_id` runs, since the id is expected at the very end
    // of the stem.
    if (file_name.size() >= 8 && stem.ends_with("_all")) {
      stem.remove_suffix(4);
      kind = Kind::TableAll;
    }
    auto titled = split_id(stem);
    return Named{std::move(titled.title), std::move(titled.id), kind};
  }
  return std::nullopt;
}

// Holds the bare name and its ".md" form together, because an item's folder and its document sit
// side by side under one name. A later hold of the same name replaces the owner.
void Names::hold(const VPath& folder, std::string_view name, std::string_view owner) {
  auto& table = taken_[folder_key(folder)];
  table.insert_or_assign(name_key(name), std::string(owner));
  table.insert_or_assign(name_key(std::string(name) + ".md"), std::string(owner));
}

void Names::hold_alone(const VPath& folder, std::string_view name, std::string_view owner) {
  taken_[folder_key(folder)].insert_or_assign(name_key(name), std::string(owner));
}

// A name its own owner already holds counts as free, which lets an item take back the name kept
// for it from an earlier run.
bool Names::free(const VPath& folder, std::string_view name, std::string_view owner) const {
  const auto table = taken_.find(folder_key(folder));
  if (table == taken_.end()) return true;
  const auto it = table->second.find(name_key(name));
  return it == table->second.end() || it->second == owner;
}

// Walks the export's folders breadth first and gives each item a drive path. It fills the lookups
// for links, by id and by inner path, and the list of works. `state` is changed in place: every
// item with an id gets its new path there, and saving it is left to the caller.
Result<Plan> plan(const std::map<std::string, Folder>& folders, const VPath& root, state::SourceState& state) {
  Plan out;
  Names names;
  // The names of earlier runs are held before any new one is given out, so a new item can't take
  // the file name of a known one. Paths that can't be parsed, or that are the root, hold nothing.
  for (const auto& [key, item] : state.items) {
    auto path = vpath::parse(item.path);
    if (!path || path->is_root()) continue;
    names.hold(*vpath::parent(*path), without_md(path->name()), key);
  }
  struct Queued {
    std::string folder;
    VPath destination;
    std::optional<std::string> database;
  };
  std::deque<Queued> queue{{"", root, std::nullopt}};
  while (!queue.empty()) {
    // The bindings refer to an object moved out of the queue, so they stay valid after the pop and
    // while folders are added below.
    const auto [f, d, t] = std::move(queue.front());
    queue.pop_front();
    const auto found = folders.find(f);
    if (found == folders.end()) continue;
    const Folder& folder = found->second;
    std::map<std::string, Node> nodes;
    std::vector<std::pair<std::string, std::string>> attachments;
    for (const auto& s : folder.dirs) {
      auto titled = split_id(s);
      // Items with an id are keyed by it, which joins a folder to the page or table of the same
      // id. The "folder " prefix can't clash with an id, because an id is hex digits only.
      auto& node = nodes[titled.id ? *titled.id : "folder " + s];
      node.id = titled.id;
      node.folder = f.empty() ? s : f + "/" + s;
      if (node.title.empty()) node.title = titled.title;
    }
    for (const auto& [file, entry] : folder.files) {
      auto named = page_or_table(file);
      // A Markdown or CSV file without an id is no page or table of the export; it is copied like
      // any other attachment.
      if (!named || !named->id) {
        attachments.emplace_back(file, entry);
        continue;
      }
      auto& node = nodes[*named->id];
      (named->kind == Kind::Page ? node.md : named->kind == Kind::Table ? node.csv : node.csv_all) = entry;
      node.id = named->id;
      // A page's title replaces one taken from the folder or a table; a table's title only fills a
      // gap.
      if (named->kind == Kind::Page || node.title.empty()) node.title = named->title;
    }
    std::vector<std::pair<std::string, const Node*>> order;
    for (const auto& [key, node] : nodes) order.emplace_back(key, &node);
    // This order decides who gets the plain name and who gets a number. Equal titles are ordered
    // by key, so the outcome doesn't depend on the order of the archive's entries.
    std::ranges::stable_sort(order, [](const auto& a, const auto& b) {
      const auto ka = name_key(a.second->title), kb = name_key(b.second->title);
      if (ka != kb) return ka < kb;
      return a.first < b.first;
    });
    for (const auto& [key, node_ptr] : order) {
      const Node& node = *node_ptr;
      std::optional<std::string> name;
      // An item still in the same drive folder keeps its earlier file name, even if its title has
      // changed since. One that has moved to another folder is named afresh from its title.
      if (node.id)
        if (const auto earlier = state.items.find(*node.id); earlier != state.items.end())
          if (auto path = vpath::parse(earlier->second.path); path && !path->is_root())
            if (folder_key(*vpath::parent(*path)) == folder_key(d)) {
              auto candidate = without_md(path->name());
              if (names.free(d, candidate, key)) name = std::move(candidate);
            }
      if (!name) {
        const auto base = naming::sanitize(node.title, 120);
        // Tries "Trip", then "Trip (2)", "Trip (3)" and so on, until both the folder name and the
        // document name are free.
        for (std::uint64_t n = 1; !name; ++n) {
          auto candidate = n == 1 ? base : fmt::format("{} ({})", base, n);
          if (names.free(d, candidate, key) && names.free(d, candidate + ".md", key)) name = std::move(candidate);
        }
      }
      names.hold(d, *name, key);
      auto document = vpath::join(d, *name + ".md");
      if (!document) return fail(document.error());
      auto folder_path = vpath::join(d, *name);
      if (!folder_path) return fail(folder_path.error());
      const auto inner = [](const std::string& entry) {
        const auto parts = inner_parts(entry);
        return parts ? joined(*parts, parts->size()) : std::string();
      };
      // One document per item: a page wins over the tables, and the "_all" table over the other.
      // The losing entries get no work of their own, but the loop further down still points links
      // to them at the document.
      if (node.md) {
        out.works.push_back(PageWork{*document, f, node.id.value_or(""), node.title, t, *node.md});
        // `write_table` uses this list to find the pages behind a database's rows.
        out.pages_by_folder[f].emplace_back(node.title, *document);
      } else if (node.csv_all || node.csv) {
        out.works.push_back(TableWork{*document, node.id.value_or(""), node.title, node.folder,
                                      node.csv_all ? *node.csv_all : *node.csv});
      }
      for (const auto* entry : {&node.md, &node.csv, &node.csv_all})
        if (*entry) out.by_path.insert_or_assign(inner(**entry), *document);
      if (node.id) {
        const bool has_document = node.md || node.csv || node.csv_all;
        if (has_document) out.by_id.insert_or_assign(*node.id, *document);
        // An item that is only a folder is remembered by its folder path, without ".md".
        state.items[*node.id] = state::ItemState{has_document ? document->str() : folder_path->str(), std::nullopt};
      }
      if (node.folder) {
        out.by_path.insert_or_assign(*node.folder, *folder_path);
        // Pages inside the folder of a table that has no page of its own carry the table's title
        // as their database.
        const bool database = (node.csv || node.csv_all) && !node.md;
        queue.push_back({*node.folder, *folder_path, database ? std::optional(node.title) : std::nullopt});
      }
    }
    // Attachments are named after the items, so documents and folders have first pick. A clash
    // puts the number before the extension, as in "photo (2).jpg". Where nothing but blanks
    // precedes the last dot, the whole name counts as the stem.
    std::ranges::sort(attachments);
    for (const auto& [file, entry] : attachments) {
      const auto s = naming::sanitize(file, 150);
      std::string stem = s, extension;
      if (const auto dot = s.rfind('.'); dot != std::string::npos && !unicode::trim(s.substr(0, dot)).empty()) {
        stem = s.substr(0, dot);
        while (!stem.empty() && (stem.back() == ' ' || stem.back() == '\t')) stem.pop_back();
        extension = s.substr(dot);
      }
      std::string name = s;
      for (std::uint64_t n = 2; !names.free(d, name, entry); ++n) name = fmt::format("{} ({}){}", stem, n, extension);
      names.hold_alone(d, name, entry);
      auto path = vpath::join(d, name);
      if (!path) return fail(path.error());
      out.by_path.insert_or_assign(f.empty() ? file : f + "/" + file, *path);
      out.works.push_back(FileWork{*path, entry});
    }
  }
  return out;
}

std::string encode(std::string_view name) { return evernote::encode(name); }

// Drops the shared leading folders, climbs out of the rest of `from` and goes down to `to`: from
// "Notes/Work" to "Notes/Home/Plan.md" gives "../Home/Plan.md". Only the names going down are
// encoded. Equal paths give an empty text.
std::string relative(const VPath& from, const VPath& to) {
  const auto& a = from.names();
  const auto& b = to.names();
  std::size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  std::string out;
  for (std::size_t i = same; i < a.size(); ++i) out += (out.empty() ? "" : "/") + std::string("..");
  for (std::size_t i = same; i < b.size(); ++i) out += (out.empty() ? "" : "/") + encode(b[i]);
  return out;
}

// Takes out a bracketed export path, one without white space that holds 32 hex digits in a row,
// along with the white space before it. What remains is collapsed to single-line text, which a
// Markdown table row needs.
std::string clean_cell(std::string_view text) {
  static const FixedPattern kExportPath(PEMRIK_UNICODE_SPACE "*\\([^()\\t-\\r\\x{85}\\p{Z}]*[0-9a-fA-F]{32}"
                                        "[^()\\t-\\r\\x{85}\\p{Z}]*\\)");
  if (!kExportPath.valid()) return unicode::collapse_white_space(text);
  return unicode::collapse_white_space(kExportPath.remove(text));
}

// Copies the body and replaces only the link targets that `target_of` finds in the plan. A
// fragment from "#" on is kept behind the new path, and an unknown target is copied exactly, with
// its outer white space.
std::string rewrite_links(std::string_view body, const std::string& folder, const VPath& dir, const Plan& plan) {
  std::string out;
  out.reserve(body.size());
  std::size_t at = 0;
  for (;;) {
    const auto open = body.find("](", at);
    if (open == std::string_view::npos) break;
    const auto start = open + 2;
    out.append(body, at, start - at);
    // The target ends at the first ")" no "(" inside it balances, on the same line.
    std::size_t depth = 0, end = std::string_view::npos;
    for (std::size_t i = start; i < body.size() && i - start <= kLongestTarget; ++i) {
      const char c = body[i];
      if (c == '\n') break;
      if (c == '(') ++depth;
      else if (c == ')') {
        if (depth == 0) {
          end = i;
          break;
        }
        --depth;
      }
    }
    // Without a closing bracket in reach, the search goes on right after the "](", and the text
    // that follows is copied by a later append.
    if (end == std::string_view::npos || end - start > kLongestTarget) {
      at = start;
      continue;
    }
    const auto target = body.substr(start, end - start);
    const auto trimmed = unicode::trim(target);
    const auto hash = trimmed.find('#');
    const auto p = trimmed.substr(0, hash);
    const auto fragment = hash == std::string_view::npos ? std::string_view() : trimmed.substr(hash);
    if (const auto found = target_of(p, folder, plan)) out += relative(dir, *found) + std::string(fragment);
    else out += target;
    // The closing bracket itself isn't consumed here; it goes out with the next stretch of text.
    at = end;
  }
  out.append(body, at);
  return out;
}

namespace {

Status write_page(const Drive& drive, filing::archive::Archive& picked, const PageWork& work, const Plan& plan,
                  filing::Report& report) {
  auto text = picked.read_text(work.md);
  if (!text) return fail(text.error());
  std::string_view s = *text;
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  s = first == std::string_view::npos ? std::string_view() : s.substr(first);
  std::string heading;
  std::string_view body = *text;
  // A leading "# " line becomes the document's title and leaves the body, together with the line
  // breaks after it, so the title doesn't appear twice. Without one, the title comes from the file
  // name and the whole text is the body.
  if (s.starts_with("# ")) {
    const auto feed = s.find('\n');
    heading = std::string(unicode::trim(s.substr(2, feed == std::string_view::npos ? std::string_view::npos : feed - 2)));
    body = feed == std::string_view::npos ? std::string_view() : s.substr(feed + 1);
    while (!body.empty() && (body.front() == '\r' || body.front() == '\n')) body.remove_prefix(1);
  }
  filing::doc::Doc document;
  document.front = {{"service", "Notion"},
                    {"database", work.database ? json(*work.database) : json()},
                    {"notion_id", work.id}};
  document.title = heading.empty() ? work.title : heading;
  document.body = rewrite_links(body, work.folder, *vpath::parent(work.path), plan);
  return filing::doc::put_text(drive, work.path, document.render(), std::nullopt, report);
}

Status write_table(const Drive& drive, filing::archive::Archive& picked, const TableWork& work, const Plan& plan,
                   filing::Report& report) {
  auto text = picked.read_lines(work.csv);
  if (!text) return fail(text.error());
  auto records = filing::doc::csv_rows(*text);
  std::size_t skip = 0;
  while (skip < records.size() && blank_record(records[skip])) ++skip;
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(skip));
  std::string body;
  std::size_t rows = 0;
  if (records.empty()) {
    body = "This database is empty.";
  } else {
    const auto& header = records.front();
    const auto n = header.size();
    // Pages wait in a queue per title, so two rows named "Call" link to two different pages of
    // that name instead of both to the first.
    std::map<std::string, std::deque<VPath>> pages;
    if (work.folder)
      if (const auto listed = plan.pages_by_folder.find(*work.folder); listed != plan.pages_by_folder.end())
        for (const auto& [title, path] : listed->second) pages[std::string(unicode::trim(title))].push_back(path);
    std::vector<std::string> cells;
    for (const auto& cell : header) cells.push_back(escape_bars(unicode::collapse_white_space(cell)));
    std::vector<std::string> lines{row(cells), row(std::vector<std::string>(n, "---"))};
    const auto folder = *vpath::parent(work.path);
    for (std::size_t r = 1; r < records.size(); ++r) {
      const auto& record = records[r];
      if (blank_record(record)) continue;
      std::optional<VPath> page;
      if (!record.empty())
        if (auto queued = pages.find(std::string(unicode::trim(record.front()))); queued != pages.end() && !queued->second.empty()) {
          page = queued->second.front();
          queued->second.pop_front();
        }
      cells.clear();
      // The header sets the width: missing cells become empty and surplus ones are dropped.
      for (std::size_t i = 0; i < n; ++i) {
        auto cell = clean_cell(i < record.size() ? record[i] : std::string());
        // In a row with a page, cells longer than 300 code points are cut, counting code points so
        // that no character is split. The cut comes before the link is made, which keeps the link
        // whole, and bars are escaped last.
        if (page) {
          const auto points = unicode::code_points(cell);
          if (points.size() > kLongestCell) {
            std::string cut;
            for (std::size_t k = 0; k < kLongestCell; ++k) unicode::append_utf8(cut, points[k]);
            cell = cut + "\u2026";
          }
          if (i == 0) cell = filing::doc::link(cell, relative(folder, *page));
        }
        cells.push_back(escape_bars(cell));
      }
      lines.push_back(row(cells));
      ++rows;
    }
    for (const auto& line : lines) body += (body.empty() ? "" : "\n") + line;
  }
  filing::doc::Doc document;
  document.front = {{"service", "Notion"}, {"database", work.title}, {"rows", rows}, {"notion_id", work.id}};
  document.title = work.title;
  document.body = std::move(body);
  return filing::doc::put_text(drive, work.path, document.render(), std::nullopt, report);
}

}  // namespace

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target) {
  std::vector<std::pair<std::string, std::vector<std::string_view>>> entries;
  for (const auto& entry : picked.entries())
    if (auto parts = inner_parts(entry.name)) entries.emplace_back(entry.name, std::move(*parts));
  // One page or table with an id is enough to accept the export. The HTML test only chooses the
  // wording of the refusal.
  const bool notion = std::ranges::any_of(entries, [](const auto& e) {
    const auto named = page_or_table(e.second.back());
    return named && named->id;
  });
  if (!notion) {
    const bool html = std::ranges::any_of(entries, [](const auto& e) {
      const auto file = e.second.back();
      return unicode::ascii_iends_with(file, ".html") && split_id(file.substr(0, file.size() - 5)).id;
    });
    return fail(error::Import{
        html ? "this doesn't look like a Notion export in Markdown: it's the HTML one. Export again and choose "
               "Markdown & CSV"
             : "this doesn't look like a Notion export: in Notion use Settings \u2192 Workspace \u2192 General \u2192 "
               "Export all workspace content, as Markdown & CSV"});
  }
  const auto account = filing::account(target);
  auto root = filing::source_folder(drive, target.vault, "notion", account);
  if (!root) return fail(root.error());
  const auto source = fmt::format("notion {} {}", target.vault, account);
  auto state = state::SourceState::load(drive, source);
  if (!state) return fail(state.error());
  const auto before = state->items;

  std::map<std::string, Folder> folders;
  std::set<std::string> seen;
  for (const auto& [entry, parts] : entries) {
    // When several entries come down to the same inner path, the first one is used and the others
    // are ignored.
    if (!seen.insert(joined(parts, parts.size())).second) continue;
    // "A/B/c.md" puts "A" under the root, whose key is empty, "B" under "A", and the file under
    // "A/B". `plan` reaches folders only through these lists.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folders[joined(parts, i)].dirs.emplace(parts[i]);
    folders[joined(parts, parts.size() - 1)].files.emplace_back(std::string(parts.back()), entry);
  }
  auto planned = plan(folders, *root, *state);
  if (!planned) return fail(planned.error());

  filing::Report report;
  for (const auto& work : planned->works) {
    const auto [entry, done] = std::visit(
        [&](const auto& w) -> std::pair<std::string, Status> {
          using W = std::decay_t<decltype(w)>;
          if constexpr (std::is_same_v<W, FileWork>) {
            auto bytes = picked.read(w.entry);
            if (!bytes) return {w.entry, fail(bytes.error())};
            return {w.entry, filing::doc::put_file(drive, w.path, *bytes, std::nullopt, report)};
          } else if constexpr (std::is_same_v<W, PageWork>) {
            return {w.md, write_page(drive, picked, w, *planned, report)};
          } else {
            return {w.csv, write_table(drive, picked, w, *planned, report)};
          }
        },
        work);
    // One entry that can't be read or written becomes a warning, and the remaining works still
    // run.
    if (!done) report.warnings.push_back(fmt::format("{}: {}", entry, done.error().message()));
  }
  // Saved after the works, and only if a path was added or changed; warnings don't hold it back.
  if (state->items != before)
    if (auto saved = state->save(drive, source); !saved) return fail(saved.error());
  return report;
}

}  // namespace pemrik_core::ingest::notion
