/*
 * Gives live sources their default behaviour: optional abilities answer absent, while
 * `search_found` and `stat` are built on calls the source must supply itself. `stat` looks an item
 * up in its parent's listing, obtained through `list_cached`, rather than asking for that one
 * item. The constructor draws each id from a shared atomic counter, so sources made on different
 * threads get different ids.
 */
#include "pemrik_core/live/source.hpp"

#include "pemrik_core/live/cache.hpp"

#include <atomic>

namespace pemrik_core::live {

namespace {
std::atomic<std::uint64_t> next_id{1};
}  // namespace

LiveEntry LiveEntry::file(std::string name, std::optional<std::uint64_t> size, std::optional<std::string> modified) {
  return LiveEntry{std::move(name), true, size, std::move(modified)};
}

LiveSource::LiveSource() : id_(next_id.fetch_add(1)) {}

Result<LiveFound> LiveSource::search_found(const LiveQuery& query) const {
  auto hits = search(query);
  if (!hits) return fail(hits.error());
  LiveFound found;
  // Reaching the limit exactly already counts as stopping: with a limit of 20, 20 hits set the
  // flag and 19 don't. The size has to be read before the next line moves the hits away.
  found.at_limit = hits->size() >= query.limit;
  found.hits = std::move(*hits);
  return found;
}

std::optional<Result<LiveFound>> LiveSource::search_pattern(const PatternQuery&) const { return std::nullopt; }
std::optional<Names> LiveSource::real_names(const Names& path) const { return path; }
bool LiveSource::cacheable() const { return true; }
// Asks the virtual `cacheable`, so a source that turns caching off loses cached lists too unless
// it overrides this as well.
bool LiveSource::cache_lists() const { return cacheable(); }
std::optional<std::filesystem::path> LiveSource::local_file(const Names&) const { return std::nullopt; }
std::optional<std::vector<std::string>> LiveSource::walk_all(const WalkVisitor&, bool) const { return std::nullopt; }
std::optional<std::filesystem::path> LiveSource::local_folder(const Names&) const { return std::nullopt; }
std::optional<Result<std::vector<LiveItem>>> LiveSource::newest(const Names&, std::size_t) const {
  return std::nullopt;
}

Result<LiveEntry> LiveSource::stat(const Names& path) const {
  if (path.empty()) return LiveEntry{};
  const Names parent(path.begin(), path.end() - 1);
  auto entries = list_cached(*this, parent);
  if (!entries) return fail(entries.error());
  const std::string& last = path.back();
  const std::string folded = vpath::fold(last);
  for (const auto& entry : *entries)
    if (entry.name == last) return entry;
  // Folded names are compared only after the exact pass finds nothing, so the exact spelling wins
  // when two siblings fold alike.
  for (const auto& entry : *entries)
    if (vpath::fold(entry.name) == folded) return entry;
  return fail(error::NotFound{joined(path)});
}

std::string joined(const Names& names) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

}  // namespace pemrik_core::live
