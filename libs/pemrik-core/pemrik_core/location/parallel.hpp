// Hashing and sealing are the cloud copy's heavy work and each file or object is independent,
// so the snapshot, the check that the drive did not change during a sync, and the stand-in
// store's listing spread them over a few threads. Errors keep the order of the items.
#pragma once

#include "pemrik_core/error.hpp"

#include <atomic>
#include <cstddef>
#include <functional>

namespace pemrik_core::cloud_store {

// How many items are worked on at once.
inline constexpr unsigned kWorkers = 4;

// Runs `work` for every index below `count` on up to `kWorkers` threads (`worker`, below
// `kWorkers`, tells the thread, for state it keeps between items) and answers the failure of
// the lowest index that failed; items after a failure are left undone. Once `stopping` is set
// a long item may give up: what it answers then is not reported.
using Work = std::function<Status(std::size_t index, unsigned worker, const std::atomic<bool>& stopping)>;
Status for_each_at_once(std::size_t count, const Work& work);

}  // namespace pemrik_core::cloud_store
