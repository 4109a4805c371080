// The faces of a photo handed in by the owner or an AI app: found with the shared face model,
// each given an id built from the photo's digest and its position, and staged per drive so
// that the owner can name one of them next. Face search and the desktop's face commands call
// `detect_faces`; the face index builds the same records for the faces it stores.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/faces/index.hpp"

#include "pemrik_embed/faces.hpp"

#include <array>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

namespace pemrik_core::faces {

inline constexpr std::size_t kMaxPending = 1000;

struct DetectedFace {
  std::string id;
  std::uint32_t face = 0;
  std::array<float, 4> bbox{};
  float quality = 0;
  bool operator==(const DetectedFace&) const = default;
};

// {"id","face","bbox","quality"} in that order.
std::string to_json_text(const DetectedFace& face);
// The same as a value (keys sorted).
nlohmann::json to_json(const DetectedFace& face);

using Pending = std::map<std::filesystem::path, std::vector<std::pair<std::string, std::vector<float>>>>;
BreakableLock<Pending>& pending_lock();

std::vector<DetectedFace> details(std::string_view digest, const std::vector<pemrik_embed::faces::Face>& faces);
// Replaces the drive's staged faces with these.
Status stage(const Drive& drive, const std::vector<DetectedFace>& records,
             const std::vector<pemrik_embed::faces::Face>& faces);
Result<std::vector<DetectedFace>> detect_faces(const Drive& drive, std::string_view photo);

}  // namespace pemrik_core::faces
