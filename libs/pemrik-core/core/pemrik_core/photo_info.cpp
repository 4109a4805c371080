/*
 * Turns a picture's EXIF block into a PhotoInfo, and a PhotoInfo into a line of text, JSON and
 * answers about its day and place. read and of_bytes fetch the block and share from_block, where
 * an unusable field is left absent without spoiling the others. from_json is stricter: a value of
 * the wrong type fails the whole record. Since JSON can put arbitrary text in `taken`, describe
 * and taken_day check it again. The order of kKeys ties together the object and array forms of the
 * JSON, and a new field has to be added in each of these places.
 */
#include "pemrik_core/photo_info.hpp"

#include "pemrik_core/calendar.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/exif_block.hpp"
#include "pemrik_core/strict_json.hpp"
#include "pemrik_core/unicode.hpp"
#include "pemrik_core/vpath.hpp"

#include <fmt/format.h>
#include <libexif/exif-data.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace pemrik_core::photo_info {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxTextCharacters = 200;

// ---- Reading EXIF ----

struct ExifOwner {
  // exif_data_new hands over one reference; giving it back frees the data along with its entries.
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

// The decoded strings of an ASCII field, joined with one space, NUL and white space trimmed
// from both ends, cut to 200 characters; none for another type or an empty result.
std::optional<std::string> text(ExifEntry* entry) {
  // A missing tag arrives as null, so callers can pass a lookup's result straight in.
  if (entry == nullptr || entry->format != EXIF_FORMAT_ASCII || entry->data == nullptr) return std::nullopt;
  const std::string_view raw(reinterpret_cast<const char*>(entry->data), entry->size);
  std::vector<std::string_view> strings;
  std::size_t start = 0;
  while (start <= raw.size()) {
    const auto end = raw.find('\0', start);
    if (end == std::string_view::npos) {
      // The usual closing NUL adds no empty string: "A\0B\0" splits into "A" and "B" and gives "A
      // B".
      if (start < raw.size()) strings.push_back(raw.substr(start));
      break;
    }
    strings.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  std::string joined;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) joined += ' ';
    // Each string is made valid UTF-8 before the walk below, which counts in characters and cuts
    // by bytes.
    joined += unicode::valid_utf8(strings[i]);
  }
  // Trim NUL and Unicode white space, then keep the first 200 characters.
  std::vector<std::pair<std::size_t, UChar32>> characters;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(joined.data());
  const auto length = static_cast<std::int32_t>(joined.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // Keeps each character's byte position, so trimming and cutting work in characters while the
    // final substr gets bytes.
    characters.emplace_back(static_cast<std::size_t>(at), c);
  }
  const auto blank = [](UChar32 c) { return c == 0 || u_isUWhiteSpace(c); };
  std::size_t first = 0, last = characters.size();
  while (first < last && blank(characters[first].second)) ++first;
  while (last > first && blank(characters[last - 1].second)) --last;
  if (first == last) return std::nullopt;
  // Counted from the first character kept, so leading white space uses up none of the 200.
  last = std::min(last, first + kMaxTextCharacters);
  const std::size_t from = characters[first].first;
  const std::size_t to = last < characters.size() ? characters[last].first : joined.size();
  return joined.substr(from, to - from);
}

// The first value of an unsigned integer field (8, 16 or 32 bits).
std::optional<std::uint32_t> unsigned_value(ExifEntry* entry, ExifByteOrder order) {
  if (entry == nullptr || entry->components < 1 || entry->data == nullptr) return std::nullopt;
  switch (entry->format) {
    case EXIF_FORMAT_BYTE:
      // The component count comes from the file and may promise more than was stored, so each
      // width is also checked against the bytes present.
      if (entry->size < 1) return std::nullopt;
      return entry->data[0];
    case EXIF_FORMAT_SHORT:
      if (entry->size < 2) return std::nullopt;
      return exif_get_short(entry->data, order);
    case EXIF_FORMAT_LONG:
      if (entry->size < 4) return std::nullopt;
      return exif_get_long(entry->data, order);
    default:
      return std::nullopt;
  }
}

// Degrees, minutes and seconds of a GPS coordinate; a missing element, or one over zero,
// counts as 0; none unless the first has a denominator.
std::optional<double> coordinate(ExifEntry* value, ExifEntry* reference, char negative, ExifByteOrder order) {
  if (value == nullptr || value->format != EXIF_FORMAT_RATIONAL || value->components < 1 || value->size < 8)
    return std::nullopt;
  const auto element = [&](std::size_t i) -> std::optional<double> {
    // A rational takes 8 bytes, a 32-bit numerator and denominator, so element `i` needs 8 * (i +
    // 1) bytes.
    if (i >= value->components || value->size < 8 * (i + 1)) return std::nullopt;
    const ExifRational r = exif_get_rational(value->data + 8 * i, order);
    if (r.denominator == 0) return std::nullopt;
    return static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
  };
  const auto degrees = element(0);
  if (!degrees) return std::nullopt;
  // 15 degrees, 29 minutes, 24 seconds is 15 + 0.48333 + 0.00667 = 15.49.
  double result = *degrees + element(1).value_or(0) / 60.0 + element(2).value_or(0) / 3600.0;
  const auto ref = text(reference);
  // Setting bit 0x20 ignores case, so "S" and "s" both make 15.49 into -15.49. Without a readable
  // reference the value stays positive.
  if (ref && ref->size() == 1 && ((*ref)[0] | 0x20) == (negative | 0x20)) result = -result;
  return result;
}

// Reads `count` digits and requires `separator` right behind them; a separator of 0 leaves what
// follows unchecked. `value` is set only on success.
bool digits_then(std::string_view text, std::size_t at, std::size_t count, char separator, int& value) {
  const auto number = calendar::digits_at(text, at, count);
  if (!number) return false;
  if (separator != 0 && (text.size() <= at + count || text[at + count] != separator)) return false;
  value = *number;
  return true;
}

bool real_day(int year, int month, int day) {
  // Checked as plain numbers before the conversion to unsigned, where a negative one would wrap.
  if (month < 1 || month > 12 || day < 1) return false;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
  // Knows month lengths and leap years: 2024-02-29 passes, 2023-02-29 does not.
  return date.ok();
}

// "YYYY:MM:DD HH:MM:SS" in the first 19 bytes, rewritten "YYYY-MM-DD HH:MM:SS".
std::optional<std::string> taken_from(const std::optional<std::string>& given) {
  if (!given || given->size() < 19) return std::nullopt;
  const std::string& value = *given;
  // A continuation byte here would mean the 19-byte cut splits a character. Other text after the
  // seconds is ignored.
  if (value.size() > 19 && (static_cast<unsigned char>(value[19]) & 0xC0) == 0x80) return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!digits_then(value, 0, 4, ':', year) || !digits_then(value, 5, 2, ':', month) || !digits_then(value, 8, 2, ' ', day) ||
      !digits_then(value, 11, 2, ':', hour) || !digits_then(value, 14, 2, ':', minute) || !digits_then(value, 17, 2, 0, second))
    return std::nullopt;
  // A stamp of zeros, "0000:00:00 00:00:00", is refused here for its month 0.
  if (!real_day(year, month, day) || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, hour, minute, second);
}

std::string lower(std::string_view text) { return vpath::fold(text); }

// ---- Reading JSON ----

std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", value.get<double>());
    case json::value_t::string: return fmt::format("string {}", error::quote(value.get<std::string>()));
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// For the number 5 in a text field: "invalid type: integer `5`, expected a string".
std::string mismatch(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", kind_of(value), expected);
}

using Field = std::expected<void, std::string>;

Field read_text(const json& value, std::optional<std::string>& into) {
  // Null means the same as a missing key: the field stays absent and reading goes on.
  if (value.is_null()) return {};
  if (!value.is_string()) return std::unexpected(mismatch(value, "a string"));
  into = value.get<std::string>();
  return {};
}

Field read_place(const json& value, std::optional<std::array<double, 2>>& into) {
  if (value.is_null()) return {};
  if (!value.is_array() || value.size() != 2) return std::unexpected(mismatch(value, "a tuple of size 2"));
  // Whole numbers are accepted as well as fractions, so [15, 73] is a place.
  if (!value[0].is_number() || !value[1].is_number()) return std::unexpected(mismatch(value[0], "f64"));
  into = std::array<double, 2>{value[0].get<double>(), value[1].get<double>()};
  return {};
}

Field read_pixels(const json& value, std::optional<std::array<std::uint32_t, 2>>& into) {
  if (value.is_null()) return {};
  if (!value.is_array() || value.size() != 2) return std::unexpected(mismatch(value, "a tuple of size 2"));
  std::array<std::uint32_t, 2> sides{};
  for (std::size_t i = 0; i < 2; ++i) {
    // Negative and fractional numbers are not of the unsigned kind and fail here, as does a number
    // over 32 bits, which the cast below would cut.
    if (!value[i].is_number_unsigned() || value[i].get<std::uint64_t>() > 0xFFFFFFFFu)
      return std::unexpected(mismatch(value[i], "u32"));
    sides[i] = static_cast<std::uint32_t>(value[i].get<std::uint64_t>());
  }
  // Assigned once both sides have passed, so a failure leaves no half-read pair.
  into = sides;
  return {};
}

// The fields by position, as both forms name them.
Field read_field(std::size_t index, const json& value, PhotoInfo& info) {
  // The case numbers are positions in kKeys and in the array form, so the two must change
  // together.
  switch (index) {
    case 0: return read_text(value, info.taken);
    case 1: return read_place(value, info.place);
    case 2: return read_text(value, info.camera);
    case 3: return read_text(value, info.lens);
    case 4: return read_pixels(value, info.pixels);
    case 5: return read_text(value, info.software);
    default: return read_text(value, info.caption);
  }
}

// Reordering these changes the meaning of records stored as arrays; the object form goes by name.
constexpr std::array<std::string_view, 7> kKeys = {"taken", "place", "camera", "lens", "pixels", "software", "caption"};

// Declared ahead because read and of_bytes call it before its body appears.
PhotoInfo from_block(const std::optional<std::string>& block);

}  // namespace

std::expected<Near, std::string> Near::parse(std::string_view text, std::optional<double> within_km) {
  const auto refused = [&] {
    return std::unexpected("near is \"latitude,longitude\" in degrees, like \"15.49,73.82\", not " + error::quote(text));
  };
  const auto comma = text.find(',');
  // Only the first comma splits the text; a second one stays in the longitude and fails there,
  // since the number must use up its whole part.
  if (comma == std::string_view::npos) return refused();
  const auto number = [](std::string_view part) -> std::optional<double> {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!part.empty() && space(part.front())) part.remove_prefix(1);
    while (!part.empty() && space(part.back())) part.remove_suffix(1);
    // from_chars takes a minus but no plus, so a plus is removed by hand; "+-5" is refused, as it
    // would otherwise read as -5.
    if (part.starts_with('+')) {
      part.remove_prefix(1);
      if (part.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    const auto [end, problem] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || problem != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
  };
  const auto latitude = number(text.substr(0, comma));
  const auto longitude = number(text.substr(comma + 1));
  if (!latitude || !longitude) return refused();
  // Written as "not within" because from_chars also reads "nan", for which each comparison is
  // false; this form refuses it.
  if (!(std::abs(*latitude) <= 90.0) || !(std::abs(*longitude) <= 180.0)) return refused();
  // 25 km when no distance is given; zero, negative, infinite and NaN distances are refused below.
  const double distance = within_km.value_or(25.0);
  if (!std::isfinite(distance) || !(distance > 0.0)) return std::unexpected(std::string("within_km is a distance above zero"));
  return Near{*latitude, *longitude, distance};
}

PhotoInfo PhotoInfo::read(const std::filesystem::path& file) { return from_block(exif::exif_block(file)); }

PhotoInfo PhotoInfo::of_bytes(std::string_view picture) { return from_block(exif::exif_block_of(picture)); }

namespace {

PhotoInfo from_block(const std::optional<std::string>& block) {
  PhotoInfo info;
  // A picture without an EXIF block gives an empty PhotoInfo, not an error.
  if (!block) return info;
  std::unique_ptr<ExifData, ExifOwner> data(exif_data_new());
  if (!data) return info;
  // As the file says: no entries added, fixed or dropped by the reader.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  // Both options have to be off before the load, which is when they take effect.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(block->data()), static_cast<unsigned int>(block->size()));
  // Known only after the load, because the block itself states its byte order; numbers read in the
  // other order would come out wrong.
  const ExifByteOrder order = exif_data_get_byte_order(data.get());
  // Null when the directory lacks the tag. The entry belongs to `data`, so what is kept from it is
  // copied into `info`.
  const auto entry = [&](ExifIfd ifd, unsigned tag) {
    return exif_content_get_entry(data->ifd[ifd], static_cast<ExifTag>(tag));
  };

  const auto make = text(entry(EXIF_IFD_0, 0x010F));
  const auto model = text(entry(EXIF_IFD_0, 0x0110));
  // Avoids naming the maker twice: "Maker" with "maker X1" gives "maker X1", while "Maker" with
  // "X1" gives "Maker X1".
  if (make && model) info.camera = lower(*model).starts_with(lower(*make)) ? *model : *make + " " + *model;
  else if (make) info.camera = make;
  else if (model) info.camera = model;

  auto width = unsigned_value(entry(EXIF_IFD_EXIF, 0xA002), order);
  auto height = unsigned_value(entry(EXIF_IFD_EXIF, 0xA003), order);
  // If either side is missing, both are read again from the main directory, so width and height
  // come from the same place.
  if (!width || !height) {
    width = unsigned_value(entry(EXIF_IFD_0, 0x0100), order);
    height = unsigned_value(entry(EXIF_IFD_0, 0x0101), order);
  }
  // A zero on either side leaves the size absent.
  if (width && height && *width != 0 && *height != 0) info.pixels = std::array<std::uint32_t, 2>{*width, *height};

  // Tries three date fields in this order and keeps the first that parses, so a damaged or zeroed
  // one does not hide a good one after it.
  for (const auto& [ifd, tag] : {std::pair{EXIF_IFD_EXIF, 0x9003u}, std::pair{EXIF_IFD_EXIF, 0x9004u}, std::pair{EXIF_IFD_0, 0x0132u}}) {
    if (auto taken = taken_from(text(entry(ifd, tag)))) {
      info.taken = std::move(taken);
      break;
    }
  }

  // The GPS directory numbers its tags on its own, so 1 to 4 mean these fields only there; each
  // value's reference sits one number below it.
  const auto latitude = coordinate(entry(EXIF_IFD_GPS, 2), entry(EXIF_IFD_GPS, 1), 'S', order);
  const auto longitude = coordinate(entry(EXIF_IFD_GPS, 4), entry(EXIF_IFD_GPS, 3), 'W', order);
  // Needs both halves within range; exactly 0, 0 is treated as no position.
  if (latitude && longitude && std::isfinite(*latitude) && std::isfinite(*longitude) && std::abs(*latitude) <= 90.0 &&
      std::abs(*longitude) <= 180.0 && !(*latitude == 0.0 && *longitude == 0.0))
    info.place = std::array<double, 2>{*latitude, *longitude};

  info.lens = text(entry(EXIF_IFD_EXIF, 0xA434));
  info.software = text(entry(EXIF_IFD_0, 0x0131));
  info.caption = text(entry(EXIF_IFD_0, 0x010E));
  return info;
}

}  // namespace

bool PhotoInfo::empty() const { return !taken && !place && !camera && !lens && !pixels && !software && !caption; }

std::string PhotoInfo::describe() const {
  std::vector<std::string> pieces;
  if (taken) {
    const std::string& when = *taken;
    // Drops the seconds: "2024-05-01 10:30:00" shows as "2024-05-01 10:30". If byte 16 is in the
    // middle of a character, the text is shown whole.
    const bool cut = when.size() > 16 && (static_cast<unsigned char>(when[16]) & 0xC0) != 0x80;
    pieces.push_back("taken " + (cut ? when.substr(0, 16) : when));
  }
  // Four decimals of a degree of latitude are about 11 metres.
  if (place) pieces.push_back(fmt::format("at {:.4f}, {:.4f}", (*place)[0], (*place)[1]));
  if (camera) pieces.push_back(*camera);
  if (lens) pieces.push_back(*lens);
  if (pixels) pieces.push_back(fmt::format("{}\u00d7{}", (*pixels)[0], (*pixels)[1]));
  if (software) pieces.push_back("made with " + *software);
  if (caption) pieces.push_back("caption \u201c" + *caption + "\u201d");
  std::string line;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) line += " \u00b7 ";
    line += pieces[i];
  }
  return line;
}

std::optional<std::chrono::year_month_day> PhotoInfo::taken_day() const {
  if (!taken || taken->size() < 10) return std::nullopt;
  const std::string& value = *taken;
  // The first 10 bytes must end on a character boundary; what follows is ignored, so a date
  // without a time works too.
  if (value.size() > 10 && (static_cast<unsigned char>(value[10]) & 0xC0) == 0x80) return std::nullopt;
  const std::string_view day_text = std::string_view(value).substr(0, 10);
  int year, month, day;
  if (!digits_then(day_text, 0, 4, '-', year) || !digits_then(day_text, 5, 2, '-', month) || !digits_then(day_text, 8, 2, 0, day))
    return std::nullopt;
  // from_json takes `taken` as it comes, so "2023-02-30" can reach this point and gives no day.
  if (!real_day(year, month, day)) return std::nullopt;
  return std::chrono::year_month_day{std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
}

// Great-circle distance by the haversine formula. From 15.49, 73.82 to 15.69, 73.82 is 0.2 degrees
// of latitude, about 22.2 km, which is within 25; 0.25 degrees, about 27.8 km, is not.
bool PhotoInfo::is_near(const Near& near) const {
  if (!place) return false;
  constexpr double kRadians = std::numbers::pi / 180.0;
  const double phi1 = (*place)[0] * kRadians;
  const double lambda1 = (*place)[1] * kRadians;
  const double phi2 = near.latitude * kRadians;
  const double lambda2 = near.longitude * kRadians;
  const double half_phi = std::sin((phi2 - phi1) / 2);
  // The squared sine makes the date line no obstacle: longitudes 179.9 and -179.9 count as 0.2
  // degrees apart.
  const double half_lambda = std::sin((lambda2 - lambda1) / 2);
  const double h = half_phi * half_phi + std::cos(phi1) * std::cos(phi2) * half_lambda * half_lambda;
  // 12742 km is twice the earth's mean radius of 6371. Rounding can push the root just above 1,
  // where asin gives NaN, hence the min.
  const double distance = 12742.0 * std::asin(std::min(std::sqrt(h), 1.0));
  return distance <= near.within_km;
}

std::string to_json(const PhotoInfo& info) {
  // The ordered kind keeps the keys as written below, which is the order of kKeys; absent fields
  // get no key.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (info.taken) out["taken"] = *info.taken;
  if (info.place) out["place"] = {(*info.place)[0], (*info.place)[1]};
  if (info.camera) out["camera"] = *info.camera;
  if (info.lens) out["lens"] = *info.lens;
  if (info.pixels) out["pixels"] = {(*info.pixels)[0], (*info.pixels)[1]};
  if (info.software) out["software"] = *info.software;
  if (info.caption) out["caption"] = *info.caption;
  try {
    // The replace handler writes a replacement character for bytes that are not UTF-8, where the
    // default would throw.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

std::expected<PhotoInfo, std::string> from_json(std::string_view text) {
  auto parsed = strict_json::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  const json& value = *parsed;
  PhotoInfo info;
  if (value.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const auto found = value.find(std::string(kKeys[i]));
      // Missing keys leave their fields absent, and keys outside kKeys are not looked at.
      if (found == value.end()) continue;
      if (auto read = read_field(i, *found, info); !read) return std::unexpected(read.error());
    }
    return info;
  }
  if (value.is_array()) {
    // Positions carry the meaning here, so a shorter or longer array is refused; an absent field
    // has to be given as null.
    if (value.size() != kKeys.size())
      return std::unexpected(fmt::format("invalid length {}, expected struct PhotoInfo with 7 elements", value.size()));
    for (std::size_t i = 0; i < kKeys.size(); ++i)
      if (auto read = read_field(i, value[i], info); !read) return std::unexpected(read.error());
    return info;
  }
  return std::unexpected(mismatch(value, "struct PhotoInfo"));
}

}  // namespace pemrik_core::photo_info
