// Hashing and sealing are the cloud copy's heavy work and each file or object is independent,
// so the snapshot, the check that the drive did not change during a sync, and the stand-in
// store's listing spread them over a few threads with `parallel::for_each_at_once`.
#pragma once

namespace pemrik_core::cloud_store {

// How many items are worked on at once.
inline constexpr unsigned kWorkers = 4;

}  // namespace pemrik_core::cloud_store
