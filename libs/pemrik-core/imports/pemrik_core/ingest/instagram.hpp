// The JSON export Instagram makes under "Export your information" brought into the drive:
// posts and reels, comments, liked and saved posts as month ledgers, with the posts' photos
// and videos copied beside them, and the direct messages as conversation threads. The import
// dispatch runs `import` for the connector "instagram".
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::instagram {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// The member's string in one-line form; absent when it is missing, no string or blank.
std::optional<std::string> text(const nlohmann::json& value, std::string_view key);
// The user name of an "Owner" entry of the newer export form, found in its nested "dict" lists.
std::optional<std::string> labelled(const nlohmann::json& value);

// One liked or saved post.
struct ActivityItem {
  std::int64_t at = 0;  // Unix seconds
  std::optional<std::string> owner;
  std::optional<std::string> address;
};
// The items of a likes or saved file, in both the older and the newer export form; records
// without a time give none.
std::vector<ActivityItem> activity_items(const nlohmann::json& file, std::initializer_list<std::string_view> members);

}  // namespace pemrik_core::ingest::instagram
