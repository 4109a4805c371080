// Several computers syncing one cloud copy never overwrite each other: each keeps a change
// log with version vectors, and every reader merges the logs. A change that knew another
// supersedes it; two made without knowing of each other conflict, and the latest stays at
// the path while the others become conflict copies beside it. Sync and the store reader use these.
#pragma once

#include "pemrik_core/cloud_store/manifest.hpp"
#include "pemrik_core/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace pemrik_core::cloud_store {

// The device name of changes seeded from a manifest without a change log.
inline constexpr std::string_view kAnotherComputer = "another computer";

// Gives a manifest of version 2 or lower one seeded change per file and makes it version 3.
void seed_changes(Manifest& manifest);
// Whether A knew every change B knew.
bool dominates(const Change& a, const Change& b);
// Merges the incoming change log into the target's and renders the files again.
Result<Manifest> merge(Manifest target, Manifest incoming);
// Rebuilds the files from the change log: each path's latest change, conflict copies of the
// others beside it, and the folders above them all.
Status render_changes(Manifest& manifest);
// The copy path of a conflict copy of a file made on the named computer.
Result<std::string> conflict_path(std::string_view copy_path, std::string_view device, std::string_view suffix);

// Seconds and nanoseconds as nanoseconds since 1970, each step held to the 64-bit range.
std::int64_t nanoseconds(std::int64_t seconds, std::int64_t nanos);

}  // namespace pemrik_core::cloud_store
