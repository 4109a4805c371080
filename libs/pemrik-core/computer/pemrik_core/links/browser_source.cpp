#include "pemrik_core/links/browser_source.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/files.hpp"
#include "pemrik_core/links/bookmarks.hpp"
#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/walk/results.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>

namespace pemrik_core::links::browser {
namespace fs = std::filesystem;
using live::Names;

namespace {

constexpr auto kSearchTime = std::chrono::seconds(10);

using Check = std::function<bool(std::string_view)>;

// The profile must be there and readable, and so must its history and bookmarks files
// when they exist.
Status check(const Profile& profile) {
  DIR* folder = ::opendir(profile.folder.c_str());
  if (!folder) {
    if (errno == EACCES || errno == EPERM) return fail(no_access(profile));
    const std::string name = label(profile.browser);
    return fail(error::Live{fmt::format("{}'s profile folder isn't at {} (is {} installed?)", name,
                                        unicode::valid_utf8(profile.folder.native()), name)});
  }
  ::closedir(folder);
  for (const fs::path& file : {history_file(profile), bookmarks_file(profile)}) {
    const files::Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd && (errno == EACCES || errno == EPERM)) return fail(no_access(profile));
  }
  return {};
}

bool regular(const fs::path& file, struct stat& info) { return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode); }

// The newest visit of each month that has visits.
Result<std::map<std::string, std::int64_t>> months(const Profile& profile, const History& history) {
  auto times = history.visit_times();
  if (!times) return fail(unreadable(profile, times.error().message()));
  std::map<std::string, std::int64_t> out;
  for (const auto time : *times) {
    if (time <= 0) continue;
    const auto key = month_of(time);
    if (!key) continue;
    auto [at, added] = out.emplace(*key, time);
    if (!added) at->second = std::max(at->second, time);
  }
  return out;
}

// A month document's name: "{key}.md" with a key of at least one character.
std::optional<std::string> month_key(std::string_view name) {
  if (name.size() < 3 || !name.ends_with(".md")) return std::nullopt;
  return std::string(name.substr(0, name.size() - 3));
}

Result<live::LiveFound> find(const Profile& profile, const Names& within, std::uint64_t limit, const Check& accepts) {
  if (auto ok = check(profile); !ok) return fail(ok.error());
  bool want_bookmarks = false;
  bool want_history = false;
  std::optional<std::string> one_month;
  if (within.empty()) {
    want_bookmarks = want_history = true;
  } else if (within.size() == 1 && within[0] == "bookmarks.md") {
    want_bookmarks = true;
  } else if (within[0] == "history") {
    want_history = true;
    if (within.size() == 2)
      if (auto key = month_key(within[1])) {
        if (!month_range(*key)) return fail(error::NotFound{live::joined(within)});
        one_month = std::move(*key);
      }
  }
  live::LiveFound found;
  if (want_bookmarks) {
    auto tree = bookmarks(profile);
    if (!tree) return fail(tree.error());
    if (*tree) {
      std::string doc = bookmarks_doc(label(profile.browser), **tree);
      if (accepts(doc)) found.hits.push_back(live::LiveHit{{"bookmarks.md"}, std::move(doc)});
    }
  }
  if (want_history) {
    auto history = History::open(profile);
    if (!history) return fail(history.error());
    if (*history) {
      std::vector<std::string> keys;
      if (one_month) {
        keys.push_back(*one_month);
      } else {
        auto seen = months(profile, **history);
        if (!seen) return fail(seen.error());
        for (const auto& [key, newest] : *seen) keys.push_back(key);
      }
      const auto start = std::chrono::steady_clock::now();
      for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        if (found.hits.size() >= limit || std::chrono::steady_clock::now() - start > kSearchTime) {
          found.at_limit = true;
          break;
        }
        auto doc = month_doc(profile, **history, *key);
        if (!doc) return fail(doc.error());
        if (!*doc || !accepts(**doc)) continue;
        found.hits.push_back(live::LiveHit{{"history", *key + ".md"}, std::move(**doc)});
      }
    }
  }
  if (found.hits.size() > limit) {
    found.hits.resize(static_cast<std::size_t>(limit));
    found.at_limit = true;
  }
  return found;
}

}  // namespace

BrowserSource::BrowserSource(std::string browser, fs::path profile) : profile_{std::move(browser), std::move(profile)} {}

std::string BrowserSource::name() const {
  return profile_.browser + " " + unicode::valid_utf8(profile_.folder.native());
}

Result<std::vector<live::LiveEntry>> BrowserSource::list(const Names& folder) const {
  if (auto ok = check(profile_); !ok) return fail(ok.error());
  std::vector<live::LiveEntry> out;
  if (folder.empty()) {
    struct stat info {};
    if (regular(history_file(profile_), info)) out.push_back(live::LiveEntry{"history", false, std::nullopt, std::nullopt});
    if (::stat(bookmarks_file(profile_).c_str(), &info) == 0)
      out.push_back(live::LiveEntry::file("bookmarks.md", std::nullopt, calendar::local_time_text(info.st_mtim.tv_sec)));
    return out;
  }
  if (folder.size() == 1 && folder[0] == "history") {
    auto history = History::open(profile_);
    if (!history) return fail(history.error());
    if (!*history) return out;
    auto seen = months(profile_, **history);
    if (!seen) return fail(seen.error());
    for (const auto& [key, newest] : *seen)
      out.push_back(live::LiveEntry::file(key + ".md", std::nullopt, calendar::local_time_text(newest)));
    return out;
  }
  if (folder.size() == 1 && folder[0] == "bookmarks.md") return fail(error::NotAFolder{"bookmarks.md"});
  if (folder.size() == 2 && folder[0] == "history") return fail(error::NotAFolder{live::joined(folder)});
  return fail(error::NotFound{live::joined(folder)});
}

Result<live::LiveDoc> BrowserSource::read(const Names& path) const {
  if (auto ok = check(profile_); !ok) return fail(ok.error());
  std::optional<std::string> text;
  if (path.size() == 2 && path[0] == "history") {
    const auto key = month_key(path[1]);
    if (!key) return fail(error::NotFound{live::joined(path)});
    auto history = History::open(profile_);
    if (!history) return fail(history.error());
    if (!*history) return fail(error::NotFound{live::joined(path)});
    auto doc = month_doc(profile_, **history, *key);
    if (!doc) return fail(doc.error());
    if (!*doc) return fail(error::NotFound{live::joined(path)});
    text = std::move(*doc);
  } else if (path.size() == 1 && path[0] == "history") {
    return fail(error::IsAFolder{"history"});
  } else if (path.size() == 1 && path[0] == "bookmarks.md") {
    auto tree = bookmarks(profile_);
    if (!tree) return fail(tree.error());
    if (!*tree) return fail(error::NotFound{"bookmarks.md"});
    text = bookmarks_doc(label(profile_.browser), **tree);
  } else {
    return fail(error::NotFound{live::joined(path)});
  }
  live::LiveDoc doc;
  doc.size = text->size();
  doc.text = std::move(*text);
  doc.media_type = "text/markdown";
  return doc;
}

Result<live::LiveFound> BrowserSource::search_found(const live::LiveQuery& query) const {
  std::vector<std::string> words;
  for (const auto& word : query.terms.words) words.push_back(unicode::lower(word));
  const bool all = query.terms.form == live::Terms::Form::All;
  const Check accepts = [&](std::string_view text) {
    const std::string lowered = unicode::lower(text);
    const auto has = [&](const std::string& word) { return lowered.find(word) != std::string::npos; };
    return all ? std::all_of(words.begin(), words.end(), has) : std::any_of(words.begin(), words.end(), has);
  };
  return find(profile_, query.within, query.limit, accepts);
}

Result<std::vector<live::LiveHit>> BrowserSource::search(const live::LiveQuery& query) const {
  auto found = search_found(query);
  if (!found) return fail(found.error());
  return std::move(found->hits);
}

std::optional<Result<live::LiveFound>> BrowserSource::search_pattern(const live::PatternQuery& query) const {
  auto matcher = search::line_matcher(query.pattern, query.regex, query.case_sensitive);
  if (!matcher) return Result<live::LiveFound>(fail(matcher.error()));
  const Check accepts = [&](std::string_view text) { return search::has_matching_line(*matcher, text); };
  return find(profile_, query.within, query.limit, accepts);
}

}  // namespace pemrik_core::links::browser
