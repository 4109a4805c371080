// Photo details: when and where a photo was taken, with which camera and lens, its size, the
// program that wrote it and its caption, as its EXIF metadata says. Read once when a photo is
// indexed, kept as compact JSON in the photo index, shown as one line in find results and
// carried as the `photo` value of found entries; `Near` is the place filter of photo search.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_core::photo_info {

// A distance filter: within `within_km` kilometres of a point.
struct Near {
  double latitude = 0;
  double longitude = 0;
  double within_km = 25;

  // The user's "latitude,longitude" and an optional distance (25 km when none); a sentence
  // for the user or the AI app on failure.
  static std::expected<Near, std::string> parse(std::string_view text, std::optional<double> within_km);
  bool operator==(const Near&) const = default;
};

struct PhotoInfo {
  // "%Y-%m-%d %H:%M:%S" by the camera's clock, no time zone.
  std::optional<std::string> taken;
  // Latitude, longitude in degrees; north and east positive; never (0, 0).
  std::optional<std::array<double, 2>> place;
  std::optional<std::string> camera;
  std::optional<std::string> lens;
  // Width, height; both above 0.
  std::optional<std::array<std::uint32_t, 2>> pixels;
  std::optional<std::string> software;
  std::optional<std::string> caption;

  // The details of an image file; every value empty when the file cannot be read or holds
  // no EXIF block.
  static PhotoInfo read(const std::filesystem::path& file);
  // The same for a picture's bytes (JPEG, PNG, WebP or TIFF).
  static PhotoInfo of_bytes(std::string_view picture);

  bool empty() const;
  // One line for search results, "" when nothing is known.
  std::string describe() const;
  std::optional<std::chrono::year_month_day> taken_day() const;
  // Whether the photo was taken within the filter's distance (never without a place).
  bool is_near(const Near& near) const;

  bool operator==(const PhotoInfo&) const = default;
};

// The compact JSON object, keys in field order, absent values left out ("{}" when empty).
std::string to_json(const PhotoInfo& info);
// Reads the JSON object back (keys in any order, unknown keys ignored, a key twice refused) or
// an array of the seven values in field order.
std::expected<PhotoInfo, std::string> from_json(std::string_view text);

}  // namespace pemrik_core::photo_info

namespace pemrik_core {
using photo_info::Near;
using photo_info::PhotoInfo;
}  // namespace pemrik_core
