// What the live Google Drive folder reads out of Drive's answers with no request of its own:
// one file object as an item, the name the tree shows it under, the one-line description of
// what isn't read, and Drive's full-text query for a search's words. The Drive tree and its
// reading build on these; the fuzz targets read them too.
#pragma once

#include "pemrik_core/live/source.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::live::google {

using Names = pemrik_core::live::Names;

// The virtual folder after My Drive's own items, holding what others shared with the account.
inline constexpr std::string_view kShared = "Shared with me";
// The fields every file query asks for.
inline constexpr std::string_view kFileFields = "id,name,mimeType,parents,modifiedTime,size,webViewLink";

// One Drive file or folder as the tree keeps it.
struct Item {
  std::string id;
  std::string mime;
  std::optional<std::uint64_t> size;
  std::optional<std::string> modified;  // as Drive writes it
  std::optional<std::string> link;      // where it opens in Drive
  bool is_folder() const;
  bool operator==(const Item&) const = default;
};

// Anything but an object gives an item with nothing in it.
Item item_of(const nlohmann::json& file);

// The base name the tree shows: a folder's name made safe; a Google document's name with its
// export extension; none for a Google type that can't be fetched or an object without a name.
std::optional<std::string> drive_name(const nlohmann::json& file);

// "(file, 40.0 MB — open it in Drive)": the kind word from the MIME type, and the size when
// Drive gave one.
std::string describe(std::string_view mime, std::optional<std::uint64_t> size);

// Drive's query for the words: "trashed = false and (fullText contains '…' and …)", joined with
// "or" for any one of them; quotes and backslashes escaped.
std::string search_query(const pemrik_core::live::Terms& terms);

}  // namespace pemrik_sync::live::google
