/*
 * Answers reads, listings and searches of live sources from a process-wide map while they are
 * recent, and otherwise calls the source, records how long it took and keeps a successful answer.
 * The cached forms build a text key from the source, the operation and the request, then go
 * through `cache_get` and `cache_put`, which expire, replace and evict entries. Entries and their
 * byte total sit behind one mutex and the replaceable clock behind another; the time is read
 * before the cache mutex is taken, and sources are called with neither held.
 */
#include "pemrik_core/live/cache.hpp"

#include "pemrik_core/live/timings.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>

namespace pemrik_core::live {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

struct Stored {
  TimePoint at;
  // An entry whose age has reached this counts as gone, though its bytes stay counted until a
  // lookup or an eviction removes it.
  std::chrono::nanoseconds life;
  Cached value;
  // The estimate made at insertion, subtracted again on removal so that `bytes` adds up.
  std::uint64_t size;
};

struct Cache {
  std::map<std::string, Stored> entries;
  // The sum of `size` over the entries: each insertion and removal must change both under
  // `cache_lock`.
  std::uint64_t bytes = 0;
};

std::mutex cache_lock;
Cache& cache() {
  static Cache instance;
  return instance;
}

std::mutex clock_lock;
Clock& clock_slot() {
  static Clock installed;
  return installed;
}

constexpr char kField = '\x1f';
constexpr char kName = '\x1e';

// Stops at zero, since an unsigned total that went below it would wrap to a huge number and make
// `cache_put` evict everything.
void shrink(Cache& c, std::uint64_t size) { c.bytes = c.bytes > size ? c.bytes - size : 0; }

// Joins the names with `kName`, a control character, where a slash could also be part of a name;
// no names give an empty text.
std::string names_text(const Names& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += kName;
    out += names[i];
  }
  return out;
}

// Lengths in front of each word keep two different queries from rendering alike.
std::string terms_text(const Terms& terms) {
  std::string out = terms.form == Terms::Form::All ? "All" : "Any";
  for (const auto& w : terms.words) out += fmt::format("[{}:{}]", w.size(), w);
  return out;
}

std::string key_of(const LiveSource& source, std::string_view op, const std::string& request) {
  return fmt::format("{}{}{:x}{}{}{}{}", source.name(), kField, source.id(), kField, op, kField, request);
}

// Case sensitivity has three states, each with its own letter: the pattern "ab" as a regex with
// none chosen starts "[2:ab]r-", with a case-sensitive search "[2:ab]rc".
std::string pattern_text(const PatternQuery& q) {
  return fmt::format("[{}:{}]{}{}{}{}{}{}", q.pattern.size(), q.pattern, q.regex ? 'r' : 'p',
                     q.case_sensitive ? (*q.case_sensitive ? 'c' : 'i') : '-', kName, names_text(q.within), kName,
                     q.limit);
}

// Looks in the cache first, then runs `call`. A hit returns before the clock starts, so only real
// calls reach the timings. Two threads missing the same key both call the source, and the later
// `cache_put` replaces the earlier answer. Failures are recorded but not stored, so the next
// request tries the source again.
template <typename Value, typename Call>
Result<Value> cached_call(const LiveSource& source, bool use_cache, std::string_view op_word, Op op,
                          const std::string& request, std::chrono::nanoseconds life, Call&& call) {
  std::string key;
  if (use_cache) {
    key = key_of(source, op_word, request);
    if (auto hit = cache_get(key)) {
      if (auto* value = std::get_if<Value>(&*hit)) return std::move(*value);
    }
  }
  const auto start = now();
  Result<Value> result = call();
  record(source.name(), op, now() - start, result.has_value());
  if (result && use_cache) cache_put(std::move(key), life, Cached(*result));
  return result;
}

}  // namespace

// Fixed allowances plus the text lengths, not exact memory: two entries with names of 5 and 7
// bytes count as 53 + 55 = 108.
std::uint64_t estimated_size(const Cached& value) {
  struct Estimate {
    std::uint64_t operator()(const std::vector<LiveEntry>& entries) const {
      std::uint64_t sum = 0;
      for (const auto& e : entries) sum += 48 + e.name.size();
      return sum;
    }
    std::uint64_t operator()(const LiveDoc& doc) const { return 256 + doc.text.size(); }
    std::uint64_t operator()(const LiveFound& found) const {
      std::uint64_t sum = 0;
      for (const auto& hit : found.hits) sum += 64 + (hit.text ? hit.text->size() : 0);
      return sum;
    }
  };
  return std::visit(Estimate{}, value);
}

// An empty `Clock` brings back the steady clock.
void set_clock(Clock clock) {
  std::lock_guard lock(clock_lock);
  clock_slot() = std::move(clock);
}

TimePoint now() {
  {
    std::lock_guard lock(clock_lock);
    // The installed clock runs with `clock_lock` held, so it must not call `now` or `set_clock`
    // itself.
    if (clock_slot()) return clock_slot()();
  }
  return std::chrono::steady_clock::now();
}

std::optional<Cached> cache_get(const std::string& key) {
  const TimePoint time = now();
  std::lock_guard lock(cache_lock);
  Cache& c = cache();
  const auto found = c.entries.find(key);
  if (found == c.entries.end()) return std::nullopt;
  // Another thread may store an entry between the clock reading above and the lock, making `at`
  // later than `time`; its age then counts as zero.
  const auto age = time > found->second.at ? time - found->second.at : std::chrono::nanoseconds(0);
  // A listing with a life of 300 seconds is still served at 299 and dropped at exactly 300.
  if (age >= found->second.life) {
    shrink(c, found->second.size);
    c.entries.erase(found);
    return std::nullopt;
  }
  return found->second.value;
}

void cache_put(std::string key, std::chrono::nanoseconds life, Cached value) {
  const std::uint64_t size = estimated_size(value);
  if (size > kLargestValue) return;
  const TimePoint time = now();
  std::lock_guard lock(cache_lock);
  Cache& c = cache();
  // The entry being replaced goes first, so that its bytes do not push out others and are not
  // counted twice.
  if (const auto old = c.entries.find(key); old != c.entries.end()) {
    shrink(c, old->second.size);
    c.entries.erase(old);
  }
  // Evicts by time of storing, not of last use: a hit does not renew an entry. With 60,000,000
  // bytes held and 10,000,000 coming, entries go until at most 57,108,864 remain. A value within
  // `kLargestValue` fits an empty cache, so the loop always makes enough room.
  while (c.bytes + size > kCacheBytes && !c.entries.empty()) {
    auto oldest = c.entries.begin();
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
      if (it->second.at < oldest->second.at) oldest = it;
    shrink(c, oldest->second.size);
    c.entries.erase(oldest);
  }
  c.bytes += size;
  c.entries.insert_or_assign(std::move(key), Stored{time, life, std::move(value), size});
}

void clear_cache() {
  std::lock_guard lock(cache_lock);
  cache() = Cache{};
}

std::uint64_t cache_bytes() {
  std::lock_guard lock(cache_lock);
  return cache().bytes;
}

Result<LiveDoc> read_cached(const LiveSource& source, const Names& path) {
  return cached_call<LiveDoc>(source, source.cacheable(), "read", Op::read, names_text(path), kDocumentLife,
                              [&] { return source.read(path); });
}

Result<LiveDoc> read_fresh(const LiveSource& source, const Names& path) {
  std::string key = key_of(source, "read", names_text(path));
  const auto start = now();
  Result<LiveDoc> result = source.read(path);
  record(source.name(), Op::read, now() - start, result.has_value());
  if (result && source.cacheable()) {
    cache_put(std::move(key), kDocumentLife, Cached(*result));
  } else if (!result) {
    // `key` is still intact here, as only the successful branch moves from it.
    std::lock_guard lock(cache_lock);
    Cache& c = cache();
    if (const auto found = c.entries.find(key); found != c.entries.end()) {
      shrink(c, found->second.size);
      c.entries.erase(found);
    }
  }
  return result;
}

Result<std::vector<LiveEntry>> list_cached(const LiveSource& source, const Names& folder) {
  // Listings ask `cache_lists()`, not `cacheable()`, so a source can answer differently for the
  // two.
  return cached_call<std::vector<LiveEntry>>(source, source.cache_lists(), "list", Op::list, names_text(folder),
                                             kListingLife, [&] { return source.list(folder); });
}

Result<LiveFound> search_cached(const LiveSource& source, const LiveQuery& query) {
  const std::string request =
      fmt::format("{}{}{}{}{}", terms_text(query.terms), kName, names_text(query.within), kName, query.limit);
  return cached_call<LiveFound>(source, source.cacheable(), "search", Op::search, request, kSearchLife,
                                [&] { return source.search_found(query); });
}

// Written out instead of using `cached_call` because the source may return no result at all, which
// is passed on without being timed or stored. The key shares the word "search" with
// `search_cached`, but the requests cannot be equal: this one starts with "[", the other with
// "All" or "Any".
std::optional<Result<LiveFound>> search_pattern_cached(const LiveSource& source, const PatternQuery& query) {
  const bool use_cache = source.cacheable();
  std::string key;
  if (use_cache) {
    key = key_of(source, "search", pattern_text(query) + kName + "pattern");
    if (auto hit = cache_get(key)) {
      if (auto* value = std::get_if<LiveFound>(&*hit)) return Result<LiveFound>(std::move(*value));
    }
  }
  const auto start = now();
  auto result = source.search_pattern(query);
  if (!result) return std::nullopt;
  record(source.name(), Op::search, now() - start, result->has_value());
  if (*result && use_cache) cache_put(std::move(key), kSearchLife, Cached(**result));
  return result;
}

}  // namespace pemrik_core::live
