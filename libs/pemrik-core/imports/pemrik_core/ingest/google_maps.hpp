// Google Maps places from a Takeout: the GeoJSON collections of the Maps product (saved and
// labeled places, reviews) become one document each, every saved list of the Saved product
// (a CSV per list) one document of its own. The `google-maps` connector and the Takeout
// import run `import`; the readers below decide what a file holds.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::google_maps {

struct Place {
  std::string title;  // never empty
  std::optional<std::string> address;
  std::optional<std::string> url;
  std::optional<unsigned> rating;  // 0 to 5 stars
  std::optional<std::chrono::sys_seconds> date;  // shown on the local calendar
  std::vector<std::string> notes;
  std::optional<std::string> review;  // trimmed, its line breaks kept
  bool operator==(const Place&) const = default;
};

// The collections, in the order their documents are written.
enum class Kind { SavedPlaces, LabeledPlaces, Reviews };

// The kind a GeoJSON file's name tells, in the languages Takeout uses.
std::optional<Kind> kind_by_name(std::string_view entry);
// The place of one GeoJSON feature; absent when nothing names it.
std::optional<Place> place_from_feature(const nlohmann::json& feature);
// The kind of a feature list by the properties its features carry.
std::optional<Kind> kind_by_content(const nlohmann::json& features);
// The places of one saved list in row order; absent when the text is no Maps list.
std::optional<std::vector<Place>> places_from_csv(std::string_view text);

// The places without a repeated (title, url) pair, in order.
std::vector<Place> dedupe(const std::vector<Place>& places);
// One collection or list as a document; `verb` comes before a place's date ("saved").
filing::doc::Doc places_doc(std::string_view title, std::optional<std::string_view> list, const std::vector<Place>& places,
                    std::string_view verb);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::google_maps
