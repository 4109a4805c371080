// How Drive's items are fetched and named, with no drive or network access of its own: the
// Google editors' types exported as Office files or PDF, other Google types not fetched,
// everything else downloaded as it is, and Drive's decimal sizes. The Drive copy and the live
// Drive folder both name and fetch items this way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::google {
struct Google;
}

namespace pemrik_sync::gdrive {

inline constexpr std::string_view kFolderType = "application/vnd.google-apps.folder";

struct FetchKind {
  enum class How { Export, Download, None };
  How how = How::None;
  std::string_view export_type;  // for an export
  std::string_view extension;    // for an export, with its dot
  bool operator==(const FetchKind&) const = default;
};

// By the exact MIME type: the four Google editors' types are exported, every other Google
// type is not fetched, anything else is downloaded.
FetchKind fetch_kind(std::string_view mime_type);
// The Drive name, with the export's extension added unless it already ends with it in any case.
std::string saved_name(std::string_view name, const FetchKind& kind);

// A size as Drive writes it: decimal digits with one optional leading "+", at most 64 bits.
std::optional<std::uint64_t> size_number(std::string_view text);

// "{drive_api}/drive/v3".
std::string api_base(const google::Google& client);

}  // namespace pemrik_sync::gdrive
