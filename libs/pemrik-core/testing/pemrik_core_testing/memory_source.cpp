/*
 * Answers listings, reads and searches from the maps a test fills, and lets the test choose which
 * calls fail. Folders are not stored for documents but worked out from the leading names of their
 * paths, and each search walks the documents in map order. Calls are counted before the failure
 * switches are looked at, so failed calls count too. The guard at the end puts such a source in
 * the process-wide mount provider.
 */
#include "pemrik_core_testing/memory_source.hpp"

#include "pemrik_core/search/pattern.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core/vpath.hpp"

#include <algorithm>

namespace pemrik_core::testing {
namespace {

using live::Names;

// True for the folder itself as well as for what lies below it; an empty folder holds everything.
bool within(const Names& names, const Names& folder) {
  return names.size() >= folder.size() && std::equal(folder.begin(), folder.end(), names.begin());
}

}  // namespace

// A document already at this path is replaced whole, its size and date included.
void MemorySource::put(Names path, std::string text) {
  live::LiveDoc doc;
  doc.text = std::move(text);
  docs[std::move(path)] = std::move(doc);
}

Result<std::vector<live::LiveEntry>> MemorySource::list(const Names& folder) const {
  ++lists;
  if (failing.contains(folder)) return fail(error::Live{failure});
  bool found = folder.empty() || folders.contains(folder);
  std::map<std::string, live::LiveEntry> entries;
  for (const auto& [names, doc] : docs) {
    // Skips the asked path itself, so listing a document's own path ends in NotFound unless
    // something lies below it.
    if (names.size() <= folder.size() || !within(names, folder)) continue;
    found = true;
    const std::string& next = names[folder.size()];
    // One more name than the folder means a file, more than one a folder. Listing the root over
    // a/b.md and a/c.md gives the folder `a` once, as try_emplace keeps the first entry for a
    // name.
    entries.try_emplace(next, names.size() == folder.size() + 1 ? live::LiveEntry::file(next, doc.size, doc.modified)
                                                                : live::LiveEntry{next, false, {}, {}});
  }
  // Named folders come second, so they add only entries the documents have not given.
  for (const auto& names : folders) {
    if (names.size() <= folder.size() || !within(names, folder)) continue;
    found = true;
    entries.try_emplace(names[folder.size()], live::LiveEntry{names[folder.size()], false, {}, {}});
  }
  if (!found) return fail(error::NotFound{live::joined(folder)});
  std::vector<live::LiveEntry> out;
  for (auto& [name, entry] : entries) out.push_back(std::move(entry));
  return out;
}

Result<live::LiveDoc> MemorySource::read(const Names& path) const {
  ++reads;
  if (reads_fail || failing.contains(path)) return fail(error::Live{failure});
  const auto found = docs.find(path);
  if (found == docs.end()) return fail(error::NotFound{live::joined(path)});
  return found->second;
}

Result<std::vector<live::LiveHit>> MemorySource::search(const live::LiveQuery& query) const {
  ++searches;
  if (searches_fail) return fail(error::Live{failure});
  std::vector<live::LiveHit> hits;
  for (const auto& [names, doc] : docs) {
    if (hits.size() >= query.limit) break;
    if (!within(names, query.within)) continue;
    const std::string text = vpath::fold(doc.text);
    const auto holds = [&](const std::string& word) { return text.find(vpath::fold(word)) != std::string::npos; };
    const auto& words = query.terms.words;
    // With no words at all, `Any` matches no document and the other form matches every one.
    const bool matches = query.terms.form == live::Terms::Form::Any ? std::any_of(words.begin(), words.end(), holds)
                                                                    : std::all_of(words.begin(), words.end(), holds);
    if (!matches) continue;
    hits.push_back(live::LiveHit{names, hits_carry_text ? std::optional<std::string>(doc.text) : std::nullopt});
  }
  return hits;
}

std::optional<Result<live::LiveFound>> MemorySource::search_pattern(const live::PatternQuery& query) const {
  // No value means the source does not search patterns itself; this is not counted as a search.
  if (!pattern_search) return std::nullopt;
  ++searches;
  if (searches_fail) return Result<live::LiveFound>(fail(error::Live{failure}));
  auto matcher = search::line_matcher(query.pattern, query.regex, query.case_sensitive);
  if (!matcher) return Result<live::LiveFound>(fail(matcher.error()));
  live::LiveFound found;
  for (const auto& [names, doc] : docs) {
    if (!within(names, query.within) || !search::has_matching_line(*matcher, doc.text)) continue;
    // Checked only once a further match is found, so the flag means something was left out: with a
    // limit of 2, a third match sets it and exactly two do not.
    if (found.hits.size() == query.limit) {
      found.at_limit = true;
      break;
    }
    found.hits.push_back(live::LiveHit{names, std::nullopt});
  }
  return Result<live::LiveFound>(std::move(found));
}

// Respells the path one name at a time: with Work/Plan.md stored, work/PLAN.md first finds `Work`,
// then `Plan.md` below it. The first spelling found at a level settles it, and later names are
// sought only under that one.
std::optional<Names> MemorySource::real_names(const Names& path) const {
  if (!any_case) return LiveSource::real_names(path);
  std::vector<Names> known;
  for (const auto& [names, doc] : docs) known.push_back(names);
  known.insert(known.end(), folders.begin(), folders.end());
  Names out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const std::string folded = vpath::fold(path[i]);
    const auto spelled = std::find_if(known.begin(), known.end(), [&](const Names& names) {
      return names.size() > i && within(names, out) && vpath::fold(names[i]) == folded;
    });
    if (spelled == known.end()) return std::nullopt;
    out.push_back((*spelled)[i]);
  }
  return out;
}

std::optional<std::filesystem::path> MemorySource::local_file(const Names& path) const {
  const auto found = local_files.find(path);
  if (found == local_files.end()) return std::nullopt;
  return found->second;
}

std::optional<Result<std::vector<live::LiveItem>>> MemorySource::newest(const Names&, std::size_t) const {
  if (!newest_items) return std::nullopt;
  return Result<std::vector<live::LiveItem>>(*newest_items);
}

LiveMountGuard::LiveMountGuard(const VPath& at, std::shared_ptr<const live::LiveSource> source) {
  auto provider = std::make_shared<FixedMounts>();
  provider->list.push_back(live::Mount{at, std::move(source)});
  live::install_global(provider);
}

// Installs null, not the provider that was there before, so two guards must not overlap.
LiveMountGuard::~LiveMountGuard() { live::install_global(nullptr); }

}  // namespace pemrik_core::testing
