/*
 * Turns photo files into upright 8-bit pixels and answers cheap questions about them from name or
 * first bytes. `load_picture` splits on the extension: converted kinds are first rendered to JPEG
 * by the platform, others are read whole, and both then meet in `decode`. There the content, not
 * the name, picks the decoder: stb for BMP, one named libvips loader for the rest, with `finish`
 * bringing libvips images to a common form. Size limits are checked from the header before pixels
 * are decoded, and failures come back as sentences.
 */
#include "pemrik_core/photos/pictures.hpp"

#include "pemrik_core/files.hpp"

#include "pemrik_apple/picture.hpp"
#include "pemrik_apple/recognition.hpp"

#include <vips/vips.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>

namespace pemrik_core::photos {
namespace {

constexpr std::array<std::string_view, 19> kPhotoExtensions = {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff",
                                                               "webp", "heic", "heif", "avif", "dng", "cr2", "cr3",
                                                               "nef", "arw", "raf", "orf", "rw2"};
// Each of these is also in `kPhotoExtensions`. Files so named go through the platform's JPEG
// rendition in `load_picture`, and `no_picture_starts` does not judge them by content.
constexpr std::array<std::string_view, 11> kConvertedExtensions = {"dng", "cr2", "cr3", "nef", "arw", "raf",
                                                                   "orf", "rw2", "heic", "heif", "avif"};

// The extension after the last dot, ASCII lower-cased; none for no dot, a dot only at the
// start, a final dot, or bytes that are not UTF-8.
std::optional<std::string> extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // "IMG.JPG" gives "jpg", while ".jpg" and "photo." give none.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  // Read as unsigned because plain `char` may be signed, and then no byte would compare as 0x80 or
  // more.
  for (unsigned char c : ext)
    if (c >= 0x80) return std::nullopt;  // every photo extension is ASCII
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext;
}

template <std::size_t N>
bool listed(std::string_view name, const std::array<std::string_view, N>& list) {
  const auto ext = extension(name);
  return ext && std::find(list.begin(), list.end(), *ext) != list.end();
}

enum class Kind { Jpeg, Png, Gif, Webp, Tiff, Bmp, Heif, Unknown };

Kind sniff(std::string_view bytes) {
  // Past the end this reads as 0, which matches no JPEG byte, so short or empty input ends as
  // `Unknown`.
  const auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0; };
  if (at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return Kind::Jpeg;
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return Kind::Png;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return Kind::Gif;
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return Kind::Webp;
  // The length is given because the literals contain a zero byte, at which a view made from a
  // plain C string would stop.
  if (bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4))) return Kind::Tiff;
  if (bytes.starts_with("BM")) return Kind::Bmp;
  // Tests just the box name at bytes 4 to 7, which other ISO media files such as MP4 movies carry
  // too.
  if (bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp") return Kind::Heif;
  return Kind::Unknown;
}

struct Unref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
using Image = std::unique_ptr<VipsImage, Unref>;
using Source = std::unique_ptr<VipsSource, Unref>;

constexpr const char* kNotAPicture = "it isn't a picture this computer can open";

// libvips appends errors to one buffer, so it is copied and then cleared, or an old reason would
// turn up in a later failure. The first line alone is kept.
std::string vips_reason(const char* fallback) {
  std::string reason = vips_error_buffer();
  vips_error_clear();
  if (const auto line = reason.find('\n'); line != std::string::npos) reason.resize(line);
  return reason.empty() ? fallback : reason;
}

// Sides and memory of a picture checked from its header, before its pixels are decoded.
std::optional<std::string> over_limits(std::uint64_t width, std::uint64_t height, std::uint64_t bands, std::uint64_t sample) {
  if (width == 0 || height == 0) return "the picture has no pixels";
  // Sides are tested first, so the product is formed just for sides within `kMaxSide`. A 4000 ×
  // 3000 picture with 3 bands of 1 byte counts as 36,000,000 bytes, and with 2-byte samples as
  // 72,000,000.
  if (width > kMaxSide || height > kMaxSide || width * height * bands * sample > kMaxDecodedBytes)
    return "the picture is too large to decode";
  return std::nullopt;
}

// The header of a picture in memory, by the loader its content names; no other loader runs.
Image open_buffer(Kind kind, std::string_view bytes) {
  // libvips does not copy the buffer and reads it later as pixels are needed, so `bytes` must
  // outlive the returned image. The `const_cast` is there for the C signature.
  VipsImage* out = nullptr;
  void* data = const_cast<char*>(bytes.data());
  // Starts as failed, so a kind without a case below yields null.
  int failed = 1;
  switch (kind) {
    case Kind::Jpeg: failed = vips_jpegload_buffer(data, bytes.size(), &out, nullptr); break;
    case Kind::Png: failed = vips_pngload_buffer(data, bytes.size(), &out, nullptr); break;
    case Kind::Gif: failed = vips_gifload_buffer(data, bytes.size(), &out, nullptr); break;
    case Kind::Webp: failed = vips_webpload_buffer(data, bytes.size(), &out, nullptr); break;
    case Kind::Tiff: failed = vips_tiffload_buffer(data, bytes.size(), &out, nullptr); break;
    default: break;
  }
  if (failed) return nullptr;
  return Image(out);
}

Image open_source(Kind kind, VipsSource* source) {
  VipsImage* out = nullptr;
  int failed = 1;
  switch (kind) {
    case Kind::Jpeg: failed = vips_jpegload_source(source, &out, nullptr); break;
    case Kind::Png: failed = vips_pngload_source(source, &out, nullptr); break;
    case Kind::Gif: failed = vips_gifload_source(source, &out, nullptr); break;
    case Kind::Webp: failed = vips_webpload_source(source, &out, nullptr); break;
    case Kind::Tiff: failed = vips_tiffload_source(source, &out, nullptr); break;
    // HEIF is opened here but not in `open_buffer`: `too_small` needs its sides, while its pixels
    // come from the platform's rendition.
    case Kind::Heif: failed = vips_heifload_source(source, &out, nullptr); break;
    default: break;
  }
  if (failed) return nullptr;
  return Image(out);
}

std::expected<Picture, std::string> decode_bmp(std::string_view bytes) {
  int width = 0, height = 0, bands = 0;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  // stb takes an `int` length, so a larger buffer is capped instead of wrapping to a negative
  // number.
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
  // Reads the header alone, so the limits are applied before stb allocates room for the pixels.
  if (!stbi_info_from_memory(data, length, &width, &height, &bands)) return std::unexpected(kNotAPicture);
  if (auto problem = over_limits(std::uint64_t(width), std::uint64_t(height), std::uint64_t(std::max(bands, 1)), 1))
    return std::unexpected(*problem);
  // The final 0 asks for the file's own number of channels, which `bands` then holds and the copy
  // below relies on.
  stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &bands, 0);
  if (!pixels) return std::unexpected(std::string(stbi_failure_reason() ? stbi_failure_reason() : kNotAPicture));
  Picture picture{std::uint32_t(width), std::uint32_t(height), std::uint8_t(bands), {}};
  picture.pixels.assign(pixels, pixels + std::size_t(width) * height * bands);
  stbi_image_free(pixels);
  return picture;
}

// The decoded picture upright and in 8-bit grey or sRGB, alpha kept.
std::expected<Picture, std::string> finish(Image image, bool turn_upright) {
  const auto width = std::uint64_t(vips_image_get_width(image.get()));
  const auto height = std::uint64_t(vips_image_get_height(image.get()));
  const auto bands = std::uint64_t(vips_image_get_bands(image.get()));
  const auto sample = std::uint64_t(vips_format_sizeof(vips_image_get_format(image.get())));
  // Repeated here for every libvips kind; for a JPEG loaded with a shrink it sees the reduced
  // sides, the stored ones having been checked in `decode`.
  if (auto problem = over_limits(width, height, bands, std::max<std::uint64_t>(sample, 1))) return std::unexpected(*problem);
  VipsImage* out = nullptr;
  if (turn_upright) {
    if (vips_autorot(image.get(), &out, nullptr)) return std::unexpected(vips_reason(kNotAPicture));
    // The new image holds its own reference to the one it was made from, so letting go of the old
    // pointer doesn't cut the pipeline.
    image.reset(out);
  }
  const VipsInterpretation kind = vips_image_guess_interpretation(image.get());
  // 16-bit grey is also sent to 8-bit grey, so a grey picture keeps one colour band instead of
  // being widened to three.
  const bool grey = kind == VIPS_INTERPRETATION_B_W || kind == VIPS_INTERPRETATION_GREY16;
  if (vips_colourspace(image.get(), &out, grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB, nullptr))
    return std::unexpected(vips_reason(kNotAPicture));
  image.reset(out);
  if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR) {
    if (vips_cast_uchar(image.get(), &out, nullptr)) return std::unexpected(vips_reason(kNotAPicture));
    image.reset(out);
  }
  const int result_bands = vips_image_get_bands(image.get());
  // The four accepted counts are grey, grey with alpha, RGB and RGB with alpha.
  if (result_bands < 1 || result_bands > 4) return std::unexpected(std::string("the picture's pixels are of an unknown kind"));
  std::size_t size = 0;
  // libvips works lazily: the steps above mostly describe a pipeline, and pixels are computed
  // here. Damaged image data can therefore first show as a failure at this point. The returned
  // memory belongs to the caller and is released with `g_free`.
  void* memory = vips_image_write_to_memory(image.get(), &size);
  if (!memory) return std::unexpected(vips_reason(kNotAPicture));
  Picture picture{std::uint32_t(vips_image_get_width(image.get())), std::uint32_t(vips_image_get_height(image.get())),
                  std::uint8_t(result_bands), {}};
  const auto* first = static_cast<const std::uint8_t*>(memory);
  picture.pixels.assign(first, first + size);
  g_free(memory);
  // Keeps the rule that the pixels are tightly packed rows: 640 × 480 with 3 bands must be exactly
  // 921,600 bytes.
  if (picture.pixels.size() != std::size_t{picture.width} * picture.height * picture.bands)
    return std::unexpected(std::string(kNotAPicture));
  return picture;
}

// The largest JPEG scale-down (8, 4, 2) that still covers what the caller needs of the
// picture, or 1.
int jpeg_shrink(VipsImage* header, const Needs& needs, bool turn_upright) {
  const auto width = std::uint32_t(vips_image_get_width(header));
  const auto height = std::uint32_t(vips_image_get_height(header));
  if (width == 0 || height == 0) return 1;
  const bool turned = turn_upright && vips_image_get_orientation_swap(header);
  // `needs` is asked with the sides as seen upright, and its answer is swapped back to compare
  // with the stored sides. For a photo stored 4000 × 3000 and turned a quarter, it is asked about
  // 3000 × 4000, and an answer of 300 × 400 becomes 400 × 300.
  auto need = turned ? needs(height, width) : needs(width, height);
  if (turned) std::swap(need[0], need[1]);
  // Tried from the strongest down, with sides rounded up. If 4000 × 3000 must cover 1000 × 750, 8
  // gives 500 × 375 and fails, then 4 gives 1000 × 750 and is taken.
  for (int shrink : {8, 4, 2})
    if ((width + shrink - 1) / shrink >= need[0] && (height + shrink - 1) / shrink >= need[1]) return shrink;
  return 1;
}

Decoded decode(std::string_view bytes, bool turn_upright, const Needs& needs) {
  const Kind kind = sniff(bytes);
  if (kind == Kind::Bmp) return decode_bmp(bytes);
  // HEIF content gets here when the file's name isn't a converted one, or from bytes in memory; it
  // is refused, as `open_buffer` has no loader for it.
  if (kind == Kind::Unknown || kind == Kind::Heif) return std::unexpected(std::string(kNotAPicture));
  // Must come before the first libvips call; the BMP path above doesn't use libvips.
  if (auto started = pemrik_apple::picture::start_vips(); !started) return std::unexpected(started.error().sentence);
  Image image = open_buffer(kind, bytes);
  if (!image) return std::unexpected(vips_reason(kNotAPicture));
  if (kind == Kind::Jpeg && needs) {
    // The limits are those of the picture as stored, whatever it is decoded at.
    const auto width = std::uint64_t(vips_image_get_width(image.get()));
    const auto height = std::uint64_t(vips_image_get_height(image.get()));
    if (auto problem = over_limits(width, height, std::uint64_t(vips_image_get_bands(image.get())), 1))
      return std::unexpected(*problem);
    // The first open served for the header, so the JPEG is opened again with the shrink factor,
    // which lets the decoder produce fewer pixels from the start.
    if (const int shrink = jpeg_shrink(image.get(), needs, turn_upright); shrink > 1) {
      VipsImage* out = nullptr;
      if (vips_jpegload_buffer(const_cast<char*>(bytes.data()), bytes.size(), &out, "shrink", shrink, nullptr))
        return std::unexpected(vips_reason(kNotAPicture));
      image.reset(out);
    }
  }
  return finish(std::move(image), turn_upright);
}

}  // namespace

bool is_photo(std::string_view name) { return listed(name, kPhotoExtensions); }
bool is_photo(const std::filesystem::path& file) { return is_photo(std::string_view(file.filename().native())); }
bool is_converted(std::string_view name) { return listed(name, kConvertedExtensions); }

// Agrees with what `decode` accepts: "a.jpg" starting with "<html" gives true, as does an empty
// head. Converted names give false whatever their bytes.
bool no_picture_starts(std::string_view name, std::string_view head) {
  if (is_converted(name)) return false;
  const Kind kind = sniff(head);
  return kind == Kind::Unknown || kind == Kind::Heif;
}

// Answers true just when the sides were read and the shorter one is under `kMinSide`; a file that
// can't be opened, recognised or measured gives false, leaving the verdict to full decoding.
bool too_small(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file under 64 bytes ends the read early, so the head is cut to what arrived and no padding
  // zeros are sniffed.
  head.resize(static_cast<std::size_t>(in.gcount()));
  const Kind kind = sniff(head);
  if (kind == Kind::Unknown) return false;
  if (kind == Kind::Bmp) {
    int width = 0, height = 0, bands = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(head.data()), int(head.size()), &width, &height, &bands))
      return false;
    return std::min(width, height) < int(kMinSide);
  }
  // Without libvips its size can't be told: it is looked at as any other picture.
  if (!pemrik_apple::picture::start_vips()) return false;
  Source source(vips_source_new_from_file(file.c_str()));
  Image image = source ? open_source(kind, source.get()) : nullptr;
  if (!image) {
    // Cleared so that this unreported failure isn't given as the reason for a later one.
    vips_error_clear();
    return false;
  }
  // The shorter side decides, so a 4000 × 20 strip is judged by 20; a side equal to `kMinSide` is
  // not too small.
  return std::min(vips_image_get_width(image.get()), vips_image_get_height(image.get())) < int(kMinSide);
}

Decoded decode_picture(std::string_view bytes, const Needs& needs) { return decode(bytes, true, needs); }

Decoded load_picture(const std::filesystem::path& file, const Needs& needs) {
  // Chosen by name, before any content is read. The rendition is a JPEG, so it then passes through
  // the same limits and shrinking as a file that was JPEG to begin with.
  if (is_converted(std::string_view(file.filename().native()))) {
    auto rendition = pemrik_apple::mac::jpeg(file, kConvertedSide);
    if (!rendition) return std::unexpected(rendition.error().sentence);
    // The rendition is upright already.
    return decode(*rendition, false, needs);
  }
  auto bytes = files::read_whole(file);
  if (!bytes) return std::unexpected(bytes.error().message());
  // A read that succeeds without contents is told as a missing file, apart from the read errors
  // above.
  if (!*bytes) return std::unexpected(Error::from_errno(ENOENT).message());
  return decode(**bytes, true, needs);
}

}  // namespace pemrik_core::photos
