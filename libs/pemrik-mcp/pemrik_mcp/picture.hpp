// Picture blocks for get_original: a photo or screenshot from the drive made small enough to
// send to an AI app (at most 1568 pixels on its longer side, about 1 MB), so the app can look
// at it. Files that are not pictures give nothing; a picture that can't be made, a reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace pemrik_mcp::picture {

struct Picture {
  std::string bytes;
  std::string mime_type;  // image/png, image/jpeg, image/gif or image/webp
};

// Why no picture can be made, in one line.
struct Failure {
  std::string message;
};

// Not a picture kind, a picture, or a failure.
using Outcome = std::variant<std::monostate, Picture, Failure>;

Outcome picture(const std::filesystem::path& file);

}  // namespace pemrik_mcp::picture
