// The live result cache: recent answers of live sources kept in one bounded process-wide
// cache, so the same listing or read asked again in an AI app's conversation is not fetched
// again. The drive tools call the cached forms instead of the bare source operations; account
// syncs and connection changes empty it.
#pragma once

#include "pemrik_core/live/source.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace pemrik_core::live {

using Cached = std::variant<std::vector<LiveEntry>, LiveDoc, LiveFound>;

inline constexpr std::uint64_t kLargestValue = 16'777'216;
inline constexpr std::uint64_t kCacheBytes = 67'108'864;
inline constexpr std::chrono::seconds kDocumentLife{1800};
inline constexpr std::chrono::seconds kListingLife{300};
inline constexpr std::chrono::seconds kSearchLife{120};

// The estimated size of a value, used for every bound.
std::uint64_t estimated_size(const Cached& value);

std::optional<Cached> cache_get(const std::string& key);
void cache_put(std::string key, std::chrono::nanoseconds life, Cached value);
void clear_cache();
// The sum of the estimated sizes of what the cache holds.
std::uint64_t cache_bytes();

// The monotonic clock the cache and the call timings read; tests put their own in place.
using Clock = std::function<std::chrono::steady_clock::time_point()>;
void set_clock(Clock clock);
std::chrono::steady_clock::time_point now();

Result<LiveDoc> read_cached(const LiveSource& source, const Names& path);
// A read asked of the source whatever the cache holds (a reader told it is reading the
// service just now): its answer takes the cached one's place, and a failed read (the item
// deleted at the source, among others) leaves nothing cached.
Result<LiveDoc> read_fresh(const LiveSource& source, const Names& path);
Result<std::vector<LiveEntry>> list_cached(const LiveSource& source, const Names& folder);
Result<LiveFound> search_cached(const LiveSource& source, const LiveQuery& query);
std::optional<Result<LiveFound>> search_pattern_cached(const LiveSource& source, const PatternQuery& query);

}  // namespace pemrik_core::live
