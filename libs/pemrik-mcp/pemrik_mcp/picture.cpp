/*
 * Turns a file into picture bytes small enough to send, choosing the route by extension and then
 * checking the content against it. The entry function at the end hands camera formats to the
 * platform converter and reads the rest into memory, where libvips opens the header first, so that
 * the size limits apply before pixels are decoded. A file that already fits goes out unchanged;
 * otherwise prepare turns it upright, shrinks it and encodes it as PNG or JPEG. libvips has to be
 * started before its other calls.
 */
#include "pemrik_mcp/picture.hpp"

#include "pemrik_apple/libraries.hpp"
#include "pemrik_apple/recognition.hpp"

#include <fmt/format.h>
#include <vips/vips.h>

#include <array>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string_view>

namespace pemrik_mcp::picture {
namespace {

constexpr int kLongestSide = 1568;
constexpr std::size_t kMostBytes = 1'000'000;
// 50 MiB, checked before the file is read into memory.
constexpr std::uintmax_t kLargestFile = 52'428'800;
constexpr int kLargestDimension = 20'000;
// Limits width × height × bands × bytes per sample. 10,000 × 8,000 in 8-bit RGB needs 240,000,000
// bytes and passes; 12,000 × 8,000 needs 288,000,000 and is refused, though both sides are within
// kLargestDimension.
constexpr std::uint64_t kDecodeMemory = 268'435'456;
// Tried in this order, so the first result within kMostBytes is the best of the three that fits.
constexpr std::array<int, 3> kJpegQualities = {85, 70, 50};

struct Kind {
  std::string_view extension;
  std::string_view loader;  // the libvips loader class that must recognise the content
  std::string_view mime_type;
  bool sent_as_is;          // small enough files go out byte for byte
};

// The MIME type is empty for kinds that are always re-encoded, since it is read only when a file
// goes out as it is.
constexpr Kind kKinds[] = {
    {"png", "VipsForeignLoadPng", "image/png", true},    {"jpg", "VipsForeignLoadJpeg", "image/jpeg", true},
    {"jpeg", "VipsForeignLoadJpeg", "image/jpeg", true}, {"gif", "VipsForeignLoadGif", "image/gif", true},
    {"webp", "VipsForeignLoadWebp", "image/webp", true}, {"tif", "VipsForeignLoadTiff", "", false},
    {"tiff", "VipsForeignLoadTiff", "", false},          {"bmp", "VipsForeignLoadMagick", "", false},
};

// Camera and phone formats that the platform layer's converter turns into JPEG.
constexpr std::string_view kConverted[] = {"heic", "heif", "avif", "dng", "cr2", "cr3", "nef", "arw", "raf", "orf", "rw2"};

// The lower-cased text after the last dot: "a.b.PNG" gives "png". A name whose only dot comes
// first, such as ".png", has none, while "photo." gives an empty one that matches no kind.
std::optional<std::string> extension_of(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

// libvips is opened first, so a computer where it can't be loaded fails this picture only.
std::optional<Failure> start_vips() {
  if (auto opened = pemrik_apple::load_library("vips"); !opened) return Failure{opened.error().sentence};
  static std::once_flag once;
  // Runs once per process, and only after the library has loaded. With the operation cache at 0,
  // libvips doesn't hold on to finished results between pictures.
  std::call_once(once, [] {
    if (VIPS_INIT("pemrik") != 0) vips_error_clear();
    vips_cache_set_max(0);
  });
  return std::nullopt;
}

// The last libvips error, on one line.
std::string vips_message() {
  std::string message = vips_error_buffer();
  // The buffer gathers messages until cleared, so an old one would show up in the next failure.
  vips_error_clear();
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  for (char& c : message)
    if (c == '\n') c = ' ';
  return message.empty() ? "the picture's data is damaged" : message;
}

Failure unreadable(std::string reason) { return Failure{"the picture couldn't be read: " + std::move(reason)}; }

struct Unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Encodes with a libvips saver; the bytes, or the saver's message.
std::variant<std::string, Failure> save(VipsImage* image, bool png, int quality) {
  void* data = nullptr;
  size_t length = 0;
  const int failed = png ? vips_pngsave_buffer(image, &data, &length, "compression", 1, "filter", VIPS_FOREIGN_PNG_FILTER_ALL, nullptr)
                         : vips_jpegsave_buffer(image, &data, &length, "Q", quality, nullptr);
  if (failed) return unreadable(vips_message());
  // The saver allocates the buffer through GLib, so the bytes are copied out and the buffer is
  // released with g_free.
  std::string bytes(static_cast<const char*>(data), length);
  g_free(data);
  return bytes;
}

// The bytes must outlive the images made here: libvips reads the caller's buffer without copying
// it, and decodes when a saver asks for pixels.
Outcome prepare(const std::string& bytes, const Kind& kind) {
  Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!image) return unreadable(vips_message());
  VipsImage* rotated = nullptr;
  if (vips_autorot(image.get(), &rotated, nullptr)) return unreadable(vips_message());
  Image upright(rotated);
  const int width = vips_image_get_width(upright.get());
  const int height = vips_image_get_height(upright.get());
  Image current = std::move(upright);
  if (std::max(width, height) > kLongestSide) {
    // 4,000 × 3,000 gives 1568 / 4000 = 0.392, so about 1,568 × 1,176.
    const double scale = static_cast<double>(kLongestSide) / std::max(width, height);
    VipsImage* smaller = nullptr;
    if (vips_resize(current.get(), &smaller, scale, "kernel", VIPS_KERNEL_LINEAR, nullptr)) return unreadable(vips_message());
    // The smaller image holds its own reference to its input, so the old handle can be dropped
    // before any pixel is computed.
    current.reset(smaller);
  }
  // PNG keeps transparency, so it is tried first for images with alpha and for .png files. A
  // result over kMostBytes falls through to JPEG.
  if (vips_image_hasalpha(current.get()) || kind.extension == "png") {
    auto png = save(current.get(), true, 0);
    if (auto* failure = std::get_if<Failure>(&png)) return *failure;
    if (std::get<std::string>(png).size() <= kMostBytes) return Picture{std::move(std::get<std::string>(png)), "image/png"};
  }
  // JPEG: 8-bit sRGB without alpha (dropped, not blended).
  VipsImage* converted = nullptr;
  if (vips_colourspace(current.get(), &converted, VIPS_INTERPRETATION_sRGB, nullptr)) return unreadable(vips_message());
  Image rgb(converted);
  if (vips_image_get_bands(rgb.get()) > 3) {
    VipsImage* three = nullptr;
    if (vips_extract_band(rgb.get(), &three, 0, "n", 3, nullptr)) return unreadable(vips_message());
    rgb.reset(three);
  }
  VipsImage* eight = nullptr;
  if (vips_cast(rgb.get(), &eight, VIPS_FORMAT_UCHAR, nullptr)) return unreadable(vips_message());
  rgb.reset(eight);
  std::string jpeg;
  // If no quality fits, the last result, at 50, is returned whatever its size.
  for (int quality : kJpegQualities) {
    auto encoded = save(rgb.get(), false, quality);
    if (auto* failure = std::get_if<Failure>(&encoded)) return *failure;
    jpeg = std::move(std::get<std::string>(encoded));
    if (jpeg.size() <= kMostBytes) break;
  }
  return Picture{std::move(jpeg), "image/jpeg"};
}

}  // namespace

Outcome picture(const std::filesystem::path& file) {
  const auto extension = extension_of(file);
  if (!extension) return std::monostate{};
  for (auto converted : kConverted)
    if (*extension == converted)
    {
      auto jpeg = pemrik_apple::mac::jpeg(file, kLongestSide);
      if (!jpeg) return Failure{jpeg.error().message()};
      return Picture{std::move(*jpeg), "image/jpeg"};
    }
  const Kind* kind = nullptr;
  for (const auto& candidate : kKinds)
    if (candidate.extension == *extension) kind = &candidate;
  if (!kind) return std::monostate{};

  std::error_code failed;
  const auto size = std::filesystem::file_size(file, failed);
  if (failed) return Failure{failed.message()};
  if (size > kLargestFile) return Failure{"the picture is too large to show"};
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return Failure{std::strerror(errno)};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Keeps only what was really read, so a file that shrank after its size was taken leaves no zero
  // padding.
  bytes.resize(static_cast<std::size_t>(stream.gcount()));

  if (auto failure = start_vips()) return *failure;
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  // The loader is found from the content, so a JPEG named .png is refused. Class names carry a
  // suffix for the source, as in VipsForeignLoadPngBuffer, hence the prefix comparison.
  if (!loader || !std::string_view(loader).starts_with(kind->loader)) {
    vips_error_clear();
    return unreadable(fmt::format("its content is not a .{} picture", *extension));
  }
  Image header(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
  if (!header) return unreadable(vips_message());
  const int width = vips_image_get_width(header.get());
  const int height = vips_image_get_height(header.get());
  // The factors are widened first because the product can exceed the range of int.
  const auto memory = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                      static_cast<std::uint64_t>(vips_image_get_bands(header.get())) *
                      vips_format_sizeof(vips_image_get_format(header.get()));
  if (width > kLargestDimension || height > kLargestDimension || memory > kDecodeMemory)
    return unreadable(fmt::format("{} × {} pixels is more than can be decoded", width, height));
  // A picture without the tag counts as upright, like one tagged 1. A higher value sends even a
  // small file through prepare, which applies the turn to the pixels.
  int orientation = 1;
  if (vips_image_get_typeof(header.get(), VIPS_META_ORIENTATION))
    vips_image_get_int(header.get(), VIPS_META_ORIENTATION, &orientation);
  if (kind->sent_as_is && orientation <= 1 && std::max(width, height) <= kLongestSide && bytes.size() <= kMostBytes)
    return Picture{std::move(bytes), std::string(kind->mime_type)};
  return prepare(bytes, *kind);
}

}  // namespace pemrik_mcp::picture
