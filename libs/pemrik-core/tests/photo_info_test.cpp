/*
 * Tests reading a photo's details from its EXIF data, and turning them into a description, JSON
 * and a distance check. Fixture files are read by the code and, for several values, by exiftool
 * too, so the expected numbers don't come from the code under test. Odd or broken fields are built
 * in memory as a tiny JPEG by libexif. The rest works on records filled in by hand, for the rules
 * on missing values, strict JSON and search limits.
 */
#include "pemrik_core/photo_info.hpp"

#include "pemrik_core/error.hpp"

#include <gtest/gtest.h>
#include <libexif/exif-data.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

namespace pemrik_core::photo_info {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path fixture(const char* name) { return fs::path(PEMRIK_TEST_DATA) / "photos" / name; }

// exiftool's own reading of a fixture (-n: numbers as stored, -G1: by directory).
json exiftool(const char* name) {
  const std::string command = "exiftool -n -json -G1 '" + fixture(name).string() + "'";
  // The pointer closes the pipe on every way out, also when the parse below throws.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, got);
  // exiftool prints an array with one object per file, and one file was asked for.
  return json::parse(out).at(0);
}

// A JPEG that holds only an EXIF block with the given entries (directory, tag, format,
// components, raw little-endian data), made with libexif.
struct Tag {
  ExifIfd ifd;
  unsigned tag;
  ExifFormat format;
  // Counts values, not bytes: the data must hold this many of the format's size.
  unsigned components;
  std::string data;
};
// The caller answers for each entry being consistent; nothing is checked here, which is what lets
// a test store a caption as a number.
std::string jpeg_with(const std::vector<Tag>& tags) {
  ExifData* exif = exif_data_new();
  // Has to match the little-endian bytes that rationals() writes.
  exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
  // With this option libexif may correct entries to fit the standard, and the odd ones are the
  // point of these tests.
  exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  for (const auto& t : tags) {
    ExifEntry* entry = exif_entry_new();
    entry->tag = static_cast<ExifTag>(t.tag);
    entry->format = t.format;
    entry->components = t.components;
    entry->size = static_cast<unsigned>(t.data.size());
    // libexif frees the entry's data itself with free(), so it has to come from malloc, not new.
    entry->data = static_cast<unsigned char*>(malloc(t.data.size()));
    std::memcpy(entry->data, t.data.data(), t.data.size());
    exif_content_add_entry(exif->ifd[t.ifd], entry);
    // The directory holds its own reference after the add, so dropping this one leaves it as the
    // only owner.
    exif_entry_unref(entry);
  }
  unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_data_save_data(exif, &block, &size);
  exif_data_unref(exif);
  std::string jpeg = "\xFF\xD8\xFF\xE1";
  // The segment length is big-endian whatever the byte order inside the EXIF block, and it counts
  // its own two bytes. A block of 300 gives 302, stored as 01 2E.
  jpeg += static_cast<char>((size + 2) >> 8);
  jpeg += static_cast<char>((size + 2) & 0xFF);
  jpeg.append(reinterpret_cast<char*>(block), size);
  // exif_data_save_data allocates the block and leaves it to the caller to free.
  free(block);
  jpeg += "\xFF\xD9";
  return jpeg;
}
// Each pair becomes eight bytes, the numerator first, low byte first: {48, 1} is 30 00 00 00 01 00
// 00 00.
std::string rationals(std::vector<std::pair<std::uint32_t, std::uint32_t>> values) {
  std::string out;
  for (auto [n, d] : values)
    for (std::uint32_t v : {n, d})
      for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}
Tag ascii(ExifIfd ifd, unsigned tag, std::string text) {
  // The closing NUL belongs to an EXIF string and is counted, so "E" has two components.
  text.push_back('\0');
  return {ifd, tag, EXIF_FORMAT_ASCII, static_cast<unsigned>(text.size()), text};
}

TEST(PhotoDetails, EveryValueOfAJpegAndItsJsonAndDescription) {
  const PhotoInfo info = PhotoInfo::read(fixture("all.jpg"));
  const json theirs = exiftool("all.jpg");
  EXPECT_EQ(info.camera, "NIKON CORPORATION NIKON D750");
  EXPECT_EQ(info.taken, "2024-07-14 18:02:11");
  ASSERT_TRUE(info.place);
  // Compared with a small tolerance, since exiftool's value has been through decimal text.
  EXPECT_NEAR((*info.place)[0], theirs["Composite:GPSLatitude"].get<double>(), 1e-9);
  EXPECT_NEAR((*info.place)[1], theirs["Composite:GPSLongitude"].get<double>(), 1e-9);
  EXPECT_EQ(info.lens, theirs["ExifIFD:LensModel"].get<std::string>());
  EXPECT_EQ(info.pixels, (std::array<std::uint32_t, 2>{theirs["ExifIFD:ExifImageWidth"], theirs["ExifIFD:ExifImageHeight"]}));
  EXPECT_EQ(info.software, "Photos 9.0");
  EXPECT_EQ(info.caption, "Sunset at the beach");
  // The description drops the seconds and rounds the place to four decimals; the JSON below keeps
  // both in full.
  EXPECT_EQ(info.describe(),
            "taken 2024-07-14 18:02 \u00b7 at 15.4900, 73.8200 \u00b7 NIKON CORPORATION NIKON D750 \u00b7 AF-S 24-70mm f/2.8 "
            "\u00b7 4032\u00d73024 \u00b7 made with Photos 9.0 \u00b7 caption \u201cSunset at the beach\u201d");
  // 15° 29′ 24″ as degrees, to the last bit.
  EXPECT_EQ(to_json(info),
            R"({"taken":"2024-07-14 18:02:11","place":[15.489999999999998,73.82],"camera":"NIKON CORPORATION NIKON D750",)"
            R"("lens":"AF-S 24-70mm f/2.8","pixels":[4032,3024],"software":"Photos 9.0","caption":"Sunset at the beach"})");
  // Reading the JSON back must give an equal record, so the degrees may not lose a bit on the way.
  EXPECT_EQ(from_json(to_json(info)), info);
  EXPECT_EQ(info.taken_day(), std::chrono::year_month_day(std::chrono::year(2024), std::chrono::July, std::chrono::day(14)));
}

TEST(PhotoDetails, TheEdgeCasesOfEachContainer) {
  // PNG: an unset original time gives way to DateTime; GPS 0, 0 is no place; a zero
  // PixelXDimension gives no pixels even with ImageWidth and ImageLength set.
  const PhotoInfo png = PhotoInfo::read(fixture("apple.png"));
  const json apple = exiftool("apple.png");
  // Makes sure that the fixture really holds the zero width this case depends on.
  EXPECT_EQ(apple["ExifIFD:ExifImageWidth"], 0);
  EXPECT_EQ(png.camera, "Apple iPhone 15");
  EXPECT_EQ(png.taken, "2023-01-02 03:04:05");
  EXPECT_FALSE(png.place);
  EXPECT_FALSE(png.pixels);
  // WebP: a model starting with the maker in another case; what follows the seconds is
  // ignored; a lower-case southern reference; a caption cut to 200 characters.
  const PhotoInfo webp = PhotoInfo::read(fixture("sony.webp"));
  const json sony = exiftool("sony.webp");
  EXPECT_EQ(webp.camera, "sony ILCE-7M3");
  EXPECT_EQ(webp.taken, "2024-07-14 18:02:11");
  ASSERT_TRUE(webp.place);
  EXPECT_NEAR((*webp.place)[0], sony["Composite:GPSLatitude"].get<double>(), 1e-9);
  // South must be negative even when the reference is written in lower case.
  EXPECT_LT((*webp.place)[0], 0);
  EXPECT_NEAR((*webp.place)[1], -2.3522, 1e-9);
  // 150 letters and 50 é are 200 characters but 250 bytes in UTF-8, so the cut counts characters
  // and splits none.
  EXPECT_EQ(webp.caption, std::string(150, 'a') + [] {
              std::string e;
              for (int i = 0; i < 50; ++i) e += "\u00e9";
              return e;
            }());
  // TIFF: the model alone; neither a date with dashes nor 30 February is read; a latitude of
  // 91 is no place; a caption of spaces is none; PixelXDimension alone falls back to the
  // picture's ImageWidth and ImageLength.
  const PhotoInfo tiff = PhotoInfo::read(fixture("model.tif"));
  const json pixel = exiftool("model.tif");
  EXPECT_EQ(tiff.camera, "Pixel 8");
  EXPECT_FALSE(tiff.taken);
  EXPECT_FALSE(tiff.place);
  EXPECT_FALSE(tiff.caption);
  EXPECT_EQ(tiff.pixels, (std::array<std::uint32_t, 2>{pixel["IFD0:ImageWidth"], pixel["IFD0:ImageHeight"]}));
  // HEIC: the Exif item of the primary image.
  const PhotoInfo heic = PhotoInfo::read(fixture("phone.heic"));
  const json google = exiftool("phone.heic");
  EXPECT_EQ(heic.camera, "Google Pixel 8");
  EXPECT_EQ(heic.taken, "2023-12-24 20:15:00");
  ASSERT_TRUE(heic.place);
  EXPECT_NEAR((*heic.place)[0], google["Composite:GPSLatitude"].get<double>(), 1e-9);
  EXPECT_NEAR((*heic.place)[1], google["Composite:GPSLongitude"].get<double>(), 1e-9);
  EXPECT_EQ(heic.software, "HDR+ 1.0");
}

// read() has no error to return: whatever is wrong with the file, the caller gets a record without
// values, whose JSON is an empty object and whose description is empty.
TEST(PhotoDetails, FilesWithoutDetailsGiveTheEmptyRecord) {
  for (const char* name : {"no-exif.jpg", "text.jpg", "missing.jpg"}) {
    const PhotoInfo info = PhotoInfo::read(fixture(name));
    EXPECT_TRUE(info.empty()) << name;
    EXPECT_EQ(to_json(info), "{}");
    EXPECT_EQ(info.describe(), "");
  }
}

TEST(PhotoDetails, FieldsOfOddTypesAndShapes) {
  // One value instead of the usual three for degrees, minutes and seconds.
  const std::string degrees_only = rationals({{48, 1}});
  // 2 degrees and 30 minutes, so 2.5.
  const std::string east = rationals({{2, 1}, {30, 1}, {0, 1}});
  // Only the latitude and its reference vary; the longitude stays 2.5 east, so a change in the
  // result comes from the latitude alone.
  const auto place_of = [&](std::string latitude, std::string reference) {
    // A rational is eight bytes, so the count follows from the length: one for degrees only, two
    // with minutes.
    return PhotoInfo::of_bytes(jpeg_with({{EXIF_IFD_GPS, 2, EXIF_FORMAT_RATIONAL, unsigned(latitude.size() / 8), latitude},
                                          ascii(EXIF_IFD_GPS, 1, reference),
                                          {EXIF_IFD_GPS, 4, EXIF_FORMAT_RATIONAL, 3, east},
                                          ascii(EXIF_IFD_GPS, 3, "E")}))
        .place;
  };
  EXPECT_EQ(place_of(degrees_only, "N"), (std::array<double, 2>{48.0, 2.5}));
  EXPECT_EQ(place_of(degrees_only, "South"), (std::array<double, 2>{48.0, 2.5}));  // not one letter: not south
  EXPECT_EQ(place_of(degrees_only, "s"), (std::array<double, 2>{-48.0, 2.5}));
  // A zero denominator in the degrees leaves no place at all, unlike one in the minutes.
  EXPECT_FALSE(place_of(rationals({{48, 0}}), "N"));
  EXPECT_EQ(place_of(rationals({{48, 1}, {30, 0}}), "N"), (std::array<double, 2>{48.0, 2.5}));  // 30/0 minutes count as 0

  // A caption that is not text, or only NUL and spaces, is none; Make and Model join.
  const PhotoInfo odd = PhotoInfo::of_bytes(jpeg_with({{EXIF_IFD_0, 0x010E, EXIF_FORMAT_SHORT, 1, std::string("\x05\x00", 2)},
                                                       ascii(EXIF_IFD_0, 0x010F, "Canon"), ascii(EXIF_IFD_0, 0x0110, "Canon EOS R6"),
                                                       ascii(EXIF_IFD_0, 0x0131, std::string(" \0 \0", 4))}));
  EXPECT_FALSE(odd.caption);
  EXPECT_FALSE(odd.software);
  // The model already starts with the maker, so the maker isn't put in front again.
  EXPECT_EQ(odd.camera, "Canon EOS R6");
  // Two strings in one field are joined with a space.
  const PhotoInfo strings = PhotoInfo::of_bytes(jpeg_with({ascii(EXIF_IFD_0, 0x010E, std::string("first\0second", 12))}));
  EXPECT_EQ(strings.caption, "first second");
}

TEST(PhotoDetails, DescriptionsPiecesAndDays) {
  PhotoInfo info;
  info.pixels = std::array<std::uint32_t, 2>{4032, 3024};
  info.software = "Photos 9.0";
  // Missing values leave no empty pieces or extra separators.
  EXPECT_EQ(info.describe(), "4032\u00d73024 \u00b7 made with Photos 9.0");
  info = {};
  info.taken = "2024-07-14 18:02:11";
  EXPECT_EQ(info.describe(), "taken 2024-07-14 18:02");
  // Has the colons that EXIF uses in its dates; a record's own form has dashes, and only that
  // gives a day.
  info.taken = "2024:07:14 18:02:11";
  EXPECT_FALSE(info.taken_day());
  // The right form, but February 2024 has 29 days.
  info.taken = "2024-02-30 10:00:00";
  EXPECT_FALSE(info.taken_day());
}

TEST(PhotoDetails, JsonIsReadBackInEitherFormAndStrictly) {
  // An unknown key is skipped and null counts as no value.
  const auto object = from_json(R"({"caption":"x","unknown":1,"pixels":[2,3],"place":null})");
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->caption, "x");
  EXPECT_EQ(object->pixels, (std::array<std::uint32_t, 2>{2, 3}));
  // The array form has no names, so position decides: taken, place, camera, lens, pixels,
  // software, caption. All seven must be there, and two alone are refused below.
  const auto array = from_json(R"(["2024-01-01 00:00:00",[1.5,2.5],"cam",null,null,null,"cap"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->camera, "cam");
  EXPECT_EQ(array->place, (std::array<double, 2>{1.5, 2.5}));
  // A key given twice is an error; neither value wins silently.
  EXPECT_FALSE(from_json(R"({"caption":"x","caption":"y"})"));
  EXPECT_FALSE(from_json(R"({"pixels":[-1,3]})"));
  EXPECT_FALSE(from_json(R"([1,2])"));
  EXPECT_EQ(from_json("5").error(), "invalid type: integer `5`, expected struct PhotoInfo");
}

TEST(Near, ParsesLatitudeCommaLongitudeAndARadius) {
  const auto near = Near::parse("15.49, 73.82", std::nullopt);
  ASSERT_TRUE(near);
  // Without a radius, 25 km is used.
  EXPECT_EQ(*near, (Near{15.49, 73.82, 25}));
  // Spaces and a plus sign are allowed, and the limits of -90 and 180 degrees are themselves
  // valid.
  EXPECT_EQ(Near::parse(" -90 , +180 ", 10.5)->within_km, 10.5);
  const std::string bad = "near is \"latitude,longitude\" in degrees, like \"15.49,73.82\", not ";
  // "nan" deserves its own case: many number parsers accept it, and it compares false with both
  // limits.
  for (const char* text : {"15.49;73.82", "91,10", "10,181", "1,2,3", "a,b", "nan,1", ""})
    EXPECT_EQ(Near::parse(text, std::nullopt).error(), bad + pemrik_core::error::quote(text)) << text;
  // Infinity is above zero and still refused. NaN has to be caught too, though a plain "km <= 0"
  // is false for it.
  for (double km : {0.0, -1.0, double(INFINITY), double(NAN)})
    EXPECT_EQ(Near::parse("1,2", km).error(), "within_km is a distance above zero") << km;
}

TEST(Near, ThePhotoAtTheLimitIsNearAndOneWithoutAPlaceNever) {
  PhotoInfo info;
  // 20000 km reaches almost to the other side of the earth, so only the missing place can make
  // this false.
  EXPECT_FALSE(info.is_near({0, 0, 20000}));
  info.place = std::array<double, 2>{0.0, 1.0};
  // One degree of longitude on the equator by the haversine with a 12742 km diameter.
  const double one_degree = 12742.0 * std::asin(std::sin(std::numbers::pi / 360.0));
  EXPECT_TRUE(info.is_near({0, 0, one_degree}));
  // The next smaller double already excludes the photo, so the limit is inclusive and exact.
  // Rearranging the distance formula could change the last bit and break one of these two checks.
  EXPECT_FALSE(info.is_near({0, 0, std::nextafter(one_degree, 0.0)}));
}

}  // namespace
}  // namespace pemrik_core::photo_info
