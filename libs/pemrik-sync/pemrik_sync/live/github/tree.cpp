/*
 * Turns GitHub's JSON into repositories, trees and entries, and builds the request addresses and
 * search strings that go back. Fields are read through `member`, `string_at` and `size_at`, which
 * answer a missing or wrongly typed field with nothing, so one odd item is passed over and the
 * rest still counts. `tree_of` splits each path into names and fills `folders` and `files`
 * together, with `add_folder` supplying the parents. `search_text` uses the repository list to
 * choose between user and organisation qualifiers. Nothing here keeps state between calls.
 */
#include "pemrik_sync/live/github/tree.hpp"

#include "pemrik_core/format.hpp"
#include "pemrik_core/net/url.hpp"
#include "pemrik_core/unicode.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace pemrik_sync::live::github {

namespace {

using pemrik_core::live::LiveEntry;
using nlohmann::json;

// The pointer leads into `value`, so it holds only while that JSON stays alive and unchanged.
const json* member(const json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> string_at(const json& value, std::string_view name) {
  const json* found = member(value, name);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Signed and unsigned integers are both taken, since nlohmann keeps them as different types. A
// negative number, a fraction or a string counts as no size.
std::optional<std::uint64_t> size_at(const json& value) {
  const json* found = member(value, "size");
  if (found == nullptr) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  return std::nullopt;
}

// Empty pieces are kept: "a//b" gives "a", "", "b", and an empty text gives one empty name.
// `tree_of` needs this to notice malformed paths, and it takes `end() - 1` of the result, which
// therefore must hold at least one name.
Names split(std::string_view text) {
  Names out;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    out.emplace_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

LiveEntry folder_named(std::string name) {
  LiveEntry entry;
  entry.name = std::move(name);
  return entry;
}

// The bytes are taken as unsigned because `std::isspace` is undefined for negative values, which
// UTF-8 bytes can be as plain `char`.
bool needs_quotes(std::string_view text) {
  return std::ranges::any_of(text, [](unsigned char c) { return c == '"' || std::isspace(c) != 0; });
}

}  // namespace

// Works from the top down by recursion: for "src/lib" it first lists "src" in the empty key, then
// "lib" under "src". The early return ends the recursion and keeps a folder from being listed
// twice.
void Tree::add_folder(const Names& folder) {
  if (folder.empty() || folders.contains(folder)) return;
  const Names parent(folder.begin(), folder.end() - 1);
  add_folder(parent);
  folders.emplace(folder, std::vector<LiveEntry>{});
  folders[parent].push_back(folder_named(folder.back()));
}

std::vector<Repo> repos_of(const std::vector<json>& items) {
  std::vector<Repo> out;
  for (const auto& item : items) {
    // Counts the repositories kept, so items passed over don't use up places.
    if (out.size() >= kMostRepos) break;
    if (!item.is_object()) continue;
    auto name = string_at(item, "name");
    const json* owner = member(item, "owner");
    auto login = owner == nullptr ? std::nullopt : string_at(*owner, "login");
    if (!name || !login) continue;
    Repo repo;
    repo.owner = std::move(*login);
    repo.name = std::move(*name);
    // Without a readable branch the default of `Repo` stays, "main".
    if (auto branch = string_at(item, "default_branch")) repo.default_branch = std::move(*branch);
    // `owner` can't be null here: a null one leaves `login` empty, and the item was passed over
    // above.
    repo.organization = string_at(*owner, "type") == std::optional<std::string>("Organization");
    out.push_back(std::move(repo));
  }
  return out;
}

Tree tree_of(const json& answer) {
  Tree tree;
  const json* truncated = member(answer, "truncated");
  tree.truncated = truncated != nullptr && truncated->is_boolean() && truncated->get<bool>();
  const json* items = member(answer, "tree");
  // An answer without a "tree" array gives an empty tree that still carries the truncated flag.
  if (items == nullptr || !items->is_array()) return tree;
  for (const auto& item : *items) {
    auto path = string_at(item, "path");
    if (!path) continue;
    Names names = split(*path);
    // A name GitHub can't have (an empty or climbing component) would make a path no listing
    // reaches; such an item is passed over.
    if (std::ranges::any_of(names, [](const std::string& n) { return n.empty() || n == "." || n == ".."; }))
      continue;
    // A missing type is an empty optional, which equals neither word below, so the item is
    // dropped.
    const auto type = string_at(item, "type");
    if (type == std::optional<std::string>("tree")) {
      tree.add_folder(names);
    } else if (type == std::optional<std::string>("blob")) {
      const auto size = size_at(item);
      const Names parent(names.begin(), names.end() - 1);
      // The parent is made even when its own "tree" item comes later or not at all; a later one
      // finds the folder present and changes nothing.
      tree.add_folder(parent);
      // A repeated path keeps its first size and is listed once.
      if (tree.files.contains(names)) continue;
      tree.files.emplace(names, size);
      tree.folders[parent].push_back(LiveEntry::file(names.back(), size));
    }
  }
  return tree;
}

std::optional<LiveEntry> folder_entry(const json& item) {
  auto name = string_at(item, "name");
  if (!name) return std::nullopt;
  const auto type = string_at(item, "type");
  if (type == std::optional<std::string>("file") || type == std::optional<std::string>("symlink"))
    return LiveEntry::file(std::move(*name), size_at(item));
  if (type == std::optional<std::string>("dir")) return folder_named(std::move(*name));
  return std::nullopt;
}

// An array is the listing of a folder, so it needs no "type" of its own. Other unrecognised
// answers, a submodule among them, come out as Nothing.
Kind kind_of(const json& contents) {
  if (contents.is_array()) return Kind{Kind::Of::Folder, std::nullopt};
  if (!contents.is_object()) return {};
  const auto type = string_at(contents, "type");
  if (type == std::optional<std::string>("dir")) return Kind{Kind::Of::Folder, std::nullopt};
  if (type == std::optional<std::string>("file") || type == std::optional<std::string>("symlink"))
    return Kind{Kind::Of::File, size_at(contents)};
  return {};
}

// The match carries the spelling and default branch from the list, whatever capitals the caller
// used.
std::optional<Repo> find(const std::vector<Repo>& repos, std::string_view owner, std::string_view name) {
  for (const auto& repo : repos) {
    if (pemrik_core::unicode::ascii_iequal(repo.owner, owner) && pemrik_core::unicode::ascii_iequal(repo.name, name))
      return repo;
  }
  return std::nullopt;
}

Result<std::string> api_url(std::string_view base, const std::vector<std::string>& segments) {
  auto url = pemrik_core::net::Url::parse(base);
  if (!url) return fail(error::Service{fmt::format("GitHub's address: {}", url.error().message())});
  // A base such as "mailto:x" has no slash after its colon and so no path to extend.
  const auto colon = base.find(':');
  if (colon == std::string_view::npos || base.substr(colon + 1, 1) != "/")
    return fail(error::Service{"GitHub's address can't have a path"});
  std::string path = url->path();
  // Each segment brings its own leading slash, so a trailing one here would double: "/api/v3/"
  // plus "repos" must give "/api/v3/repos".
  if (path.ends_with('/')) path.pop_back();
  for (const auto& segment : segments) {
    // Dots pass the encoding below unchanged, so these two names have to be refused before it.
    if (segment == "." || segment == "..")
      return fail(error::Service{fmt::format("GitHub has no path named \u201c{}\u201d", segment)});
    path.push_back('/');
    // Encodes byte by byte: a blank becomes "%20" and "ü" becomes "%C3%BC". A slash inside a
    // segment becomes "%2F", so a branch "feature/x" stays one segment.
    for (const unsigned char c : segment) {
      if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
        path.push_back(static_cast<char>(c));
      } else {
        path += fmt::format("%{:02X}", c);
      }
    }
  }
  if (auto set = url->set_path(path); !set)
    return fail(error::Service{fmt::format("GitHub's address: {}", set.error().message())});
  return url->text();
}

std::string web(std::string_view api_base) {
  const auto scheme = api_base.find("://");
  if (scheme != std::string_view::npos && api_base.substr(scheme + 3).starts_with("api.github.com"))
    return "https://github.com";
  std::string_view rest = api_base;
  while (true) {
    while (rest.ends_with('/')) rest.remove_suffix(1);
    // Slashes are stripped before each test, so "/api/v3/" is recognised too, and again after the
    // suffix is gone.
    if (!rest.ends_with("/api/v3")) break;
    rest.remove_suffix(std::string_view("/api/v3").size());
  }
  return std::string(rest);
}

std::string text_of(std::string_view body) {
  // Only the probe is searched, but the notice gives the size of the whole body.
  if (body.substr(0, kBinaryProbe).find('\0') != std::string_view::npos)
    return fmt::format("(binary file, {} \u2014 open it on GitHub)", pemrik_core::format::bytes(body.size()));
  return pemrik_core::unicode::valid_utf8(body);
}

std::string too_large(std::uint64_t size) {
  return fmt::format("(file, {} \u2014 open it on GitHub)", pemrik_core::format::bytes(size));
}

// For example, ` say "hi" ` becomes `"say  hi"`: the quotes turn to blanks first, so the trim also
// removes those at the ends. Text with nothing else left gives an empty phrase.
std::string quoted(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '"', ' ');
  const auto first = out.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return "\"\"";
  const auto last = out.find_last_not_of(" \t\n\r\f\v");
  return "\"" + out.substr(first, last - first + 1) + "\"";
}

std::string qualifier(const std::vector<Repo>& repos, std::string_view owner) {
  const bool org = std::ranges::any_of(repos, [&](const Repo& repo) {
    return repo.organization && pemrik_core::unicode::ascii_iequal(repo.owner, owner);
  });
  const std::string written = needs_quotes(owner) ? github::quoted(owner) : std::string(owner);
  return fmt::format("{}:{}", org ? "org" : "user", written);
}

// For example, the words "foo" and "bar baz" in the Any form within acme/app/src/lib give `"foo"
// OR "bar baz" repo:acme/app path:src/lib`.
std::string search_text(const pemrik_core::live::Terms& terms, const Names& within, std::string_view account,
                        const std::vector<Repo>& repos) {
  std::string text;
  const std::string_view between = terms.form == pemrik_core::live::Terms::Form::Any ? " OR " : " ";
  for (std::size_t i = 0; i < terms.words.size(); ++i) {
    if (i > 0) text += between;
    // Qualified because a plain call with a `std::string` could also pick `std::quoted` by
    // argument-dependent lookup.
    text += github::quoted(terms.words[i]);
  }
  if (within.empty()) {
    std::vector<std::string> qualifiers;
    auto add = [&](std::string_view owner) {
      // At most ten different owners are named; further ones are left out of the search.
      if (qualifiers.size() >= 10) return;
      auto q = qualifier(repos, owner);
      if (std::ranges::find(qualifiers, q) == qualifiers.end()) qualifiers.push_back(std::move(q));
    };
    // The account goes first, so it has a place however many owners the list holds.
    add(account);
    for (const auto& repo : repos) add(repo.owner);
    for (const auto& q : qualifiers) text += " " + q;
  } else if (within.size() == 1) {
    text += " " + qualifier(repos, within[0]);
  } else {
    const std::string full = within[0] + "/" + within[1];
    text += " repo:" + (needs_quotes(full) ? github::quoted(full) : full);
    if (within.size() > 2) {
      std::string path = within[2];
      for (std::size_t i = 3; i < within.size(); ++i) path += "/" + within[i];
      text += " path:" + (needs_quotes(path) ? github::quoted(path) : path);
    }
  }
  return text;
}

}  // namespace pemrik_sync::live::github
