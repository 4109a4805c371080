// What the live GitHub code source reads out of GitHub's answers, with no request of its
// own: repositories, a branch's whole file tree, contents entries, request addresses and
// search words. `code.cpp` builds its operations on these; the fuzz targets read them too.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/live/source.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::live::github {

using Names = pemrik_core::live::Names;

// One repository the account can reach.
struct Repo {
  std::string owner;
  std::string name;
  std::string default_branch = "main";
  bool organization = false;
  bool operator==(const Repo&) const = default;
};

// The whole file tree of one repository's default branch.
struct Tree {
  // The entries directly inside each folder, in the order they were added; the top folder
  // is the empty key, present only when something lies in it.
  std::map<Names, std::vector<pemrik_core::live::LiveEntry>> folders;
  std::map<Names, std::optional<std::uint64_t>> files;
  // GitHub cut the listing short.
  bool truncated = false;

  // Makes sure the folder and all its ancestors are listed, each once in its parent.
  void add_folder(const Names& folder);
};

// The most repositories kept of one account's list.
inline constexpr std::size_t kMostRepos = 1000;
// Larger files are not downloaded when their size is known.
inline constexpr std::uint64_t kLargestDownload = 1'048'576;
// A zero byte among this many first bytes makes a file binary.
inline constexpr std::size_t kBinaryProbe = 8000;

// The repositories of `/user/repos` items, in order; items without an owner login or a name
// are passed over, and at most `kMostRepos` are kept.
std::vector<Repo> repos_of(const std::vector<nlohmann::json>& items);
// The tree of a `git/trees/{branch}?recursive=1` answer; submodules are left out.
Tree tree_of(const nlohmann::json& answer);
// One item of a contents array as an entry: files and links as files, folders as folders;
// nothing for a submodule or an item without a name.
std::optional<pemrik_core::live::LiveEntry> folder_entry(const nlohmann::json& item);

// What a path inside a repository is.
struct Kind {
  enum class Of { Folder, File, Nothing };
  Of of = Of::Nothing;
  std::optional<std::uint64_t> size;
  bool operator==(const Kind&) const = default;
};
// The kind of a path from its contents answer.
Kind kind_of(const nlohmann::json& contents);

// The first repository whose owner and name match, ASCII letter case aside.
std::optional<Repo> find(const std::vector<Repo>& repos, std::string_view owner, std::string_view name);

// The base address followed by each segment, percent-encoded as one path segment. Refuses
// "." and ".." (they would climb the path) and a base that can't carry a path.
Result<std::string> api_url(std::string_view base, const std::vector<std::string>& segments);
// The website of an API base: github.com for the public API, the server itself for
// GitHub Enterprise ("/api/v3" taken off).
std::string web(std::string_view api_base);

// A file's text from its raw bytes: the binary notice when a zero byte lies among the first
// 8000, else the bytes as UTF-8, each invalid sequence replaced.
std::string text_of(std::string_view body);
// The notice of a file too large to download.
std::string too_large(std::uint64_t size);

// A search phrase: double quotes made blanks, trimmed and quoted.
std::string quoted(std::string_view text);
// "org:{owner}" when the list shows the owner as an organisation, else "user:{owner}"; an
// owner holding a blank or a quote is written as a phrase.
std::string qualifier(const std::vector<Repo>& repos, std::string_view owner);

// The search text of a code search: the words, then what restricts it to the folder.
std::string search_text(const pemrik_core::live::Terms& terms, const Names& within, std::string_view account,
                        const std::vector<Repo>& repos);

}  // namespace pemrik_sync::live::github
