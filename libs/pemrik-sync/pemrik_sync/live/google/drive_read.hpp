// The text of the live Google Drive folder: one item read (Google documents exported, stored
// files downloaded and read by the drive's own extraction, the rest described in one line),
// and Drive's full-text search answered as paths of the tree, each hit with its text so the
// drive's search tools can match lines in it.
#pragma once

#include "pemrik_sync/error.hpp"
#include "pemrik_sync/live/google/drive_tree.hpp"

#include "pemrik_core/live/source.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_sync::live::google {

// Plain text and documents larger than these by Drive's size are described, not downloaded;
// a download without a size stops at the same limit and is described then.
inline constexpr std::uint64_t kLargestText = 10'485'760;
inline constexpr std::uint64_t kLargestDocument = 33'554'432;
// A search hit's download stops here, leaving the hit without text.
inline constexpr std::uint64_t kLargestHit = 10'485'760;
// The most of a hit's ancestors asked of Drive.
inline constexpr std::size_t kMostAncestors = 64;
// Search hits read at once.
inline constexpr std::size_t kHitsAtOnce = 4;

struct ItemText {
  std::string text;
  std::string media_type;
};

// How an item's bytes may be fetched: for reading it, or as one hit of a search.
enum class Fetch { Read, Hit };

// The item's text and media type, its name deciding the kind of a stored file.
Result<ItemText> text_of(const Google& client, const Item& item, std::string_view name, Fetch fetch);

pemrik_core::Result<pemrik_core::live::LiveDoc> read(const DriveInner& drive, const Names& path,
                                                     std::stop_token stop);
pemrik_core::Result<pemrik_core::live::LiveFound> search(const DriveInner& drive,
                                                         const pemrik_core::live::LiveQuery& query,
                                                         std::stop_token stop);

// A search candidate's path in the tree: under My Drive's folders when its parents reach the
// root, else under "Shared with me"; none when a folder on the way can't be named.
std::optional<Names> path_of(const DriveInner& drive, const Google& client, const nlohmann::json& file);

}  // namespace pemrik_sync::live::google
