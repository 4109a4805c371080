/*
 * Turns encoded pictures into 8-bit grey pixels or JPEG bytes, and raw colour pixels into PNG
 * bytes, by chaining libvips operations. Both decoders start libvips, open the header to check the
 * pixel count, then shrink the picture and put it on white; the JPEG path turns to LibRaw when
 * libvips can't open the file. libvips images are lazy, so pixel work may run as late as the final
 * write, and the memory or source behind an image has to last until then.
 */
#include "pemrik_apple/picture.hpp"

#include "pemrik_apple/libraries.hpp"

#include <libraw/libraw.h>
#include <vips/vips.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace pemrik_apple::picture {

Result<void> start_vips() {
  // libvips is opened first, so a computer where it cannot be loaded fails this call only.
  if (auto opened = load_library("vips"); !opened) return opened;
  // The library check above runs on every call, but the setup below runs once even when several
  // threads arrive together. A failed load returns before this point, so a later call can still do
  // the setup.
  static std::once_flag once;
  std::call_once(once, [] {
    VIPS_INIT("pemrik");
    // With no operation cache, libvips doesn't keep finished operations, and the pictures they
    // hold, for reuse.
    vips_cache_set_max(0);
    // Loaders that reach other files, run outside programs or parse PDFs in-process are
    // not for pictures from the drive.
    vips_block_untrusted_set(TRUE);
    // Blocking a class also blocks those derived from it, so one name covers a loader's file,
    // buffer and source variants. The names are looked up among registered classes, so this has to
    // follow VIPS_INIT.
    for (const char* name : {"VipsForeignLoadPdf", "VipsForeignLoadMagick",
                             "VipsForeignLoadOpenslide", "VipsForeignLoadVips"})
      vips_operation_block_set(name, TRUE);
  });
  return {};
}

namespace {

// Images and sources are both GObjects, so one deleter serves both. It drops a single reference:
// an image made from another holds its own reference to its input, which is why the code below can
// replace a handle with the result derived from it.
struct Unref {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
using Image = std::unique_ptr<VipsImage, Unref>;
using Source = std::unique_ptr<VipsSource, Unref>;

// Widened before multiplying, since 65536 × 65536 would wrap to 0 in 32 bits. 16384 × 16384 equals
// kMaxPixels and passes; 20000 × 15000 is 300,000,000 and is refused.
bool too_large(const VipsImage* image) {
  return std::uint64_t(vips_image_get_width(image)) * std::uint64_t(vips_image_get_height(image)) >
         kMaxPixels;
}

// Transparent parts become white, as on a page.
Image flatten(Image image) {
  // Null passes straight through, so a caller can test once, after flattening.
  if (!image || !vips_image_hasalpha(image.get())) return image;
  VipsImage* flat = nullptr;
  // A background of one element applies to every colour band.
  VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
  int failed = vips_flatten(image.get(), &flat, "background", white, nullptr);
  vips_area_unref(VIPS_AREA(white));
  return failed ? nullptr : Image(flat);
}

// A camera RAW file developed by LibRaw (at half size, which is plenty for a thumbnail),
// turned upright.
Image develop_raw(const std::filesystem::path& path) {
  libraw_data_t* raw = libraw_init(0);
  if (!raw) return nullptr;
  std::unique_ptr<libraw_data_t, void (*)(libraw_data_t*)> owner(raw, libraw_close);
  raw->params.half_size = 1;
  raw->params.use_camera_wb = 1;
  raw->params.output_bps = 8;
  if (libraw_open_file(raw, path.c_str()) != LIBRAW_SUCCESS) return nullptr;
  // Checked after the header is read and before the costly unpacking. Half size leaves a quarter
  // of the pixels, hence the limit times four: 30000 × 30000 is 900 million here but about 225
  // million once developed, under kMaxPixels.
  if (std::uint64_t(raw->sizes.width) * raw->sizes.height > kMaxPixels * 4) return nullptr;
  if (libraw_unpack(raw) != LIBRAW_SUCCESS || libraw_dcraw_process(raw) != LIBRAW_SUCCESS)
    return nullptr;
  int error = 0;
  libraw_processed_image_t* developed = libraw_dcraw_make_mem_image(raw, &error);
  if (!developed) return nullptr;
  std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t*)> image(
      developed, libraw_dcraw_clear_mem);
  // Only layouts that the copy and the tag below can describe go on: one byte per sample, in three
  // colours or one.
  if (developed->type != LIBRAW_IMAGE_BITMAP || developed->bits != 8 ||
      (developed->colors != 3 && developed->colors != 1))
    return nullptr;
  // Copied because LibRaw's buffer is freed on return, while the returned image is read later.
  VipsImage* copy = vips_image_new_from_memory_copy(developed->data, developed->data_size,
                                                    developed->width, developed->height,
                                                    developed->colors, VIPS_FORMAT_UCHAR);
  if (!copy) return nullptr;
  Image plain(copy);
  VipsImage* tagged = nullptr;
  // Bare memory doesn't say what its bands mean; this marks them as sRGB or grey for the
  // operations that follow.
  if (vips_copy(plain.get(), &tagged, "interpretation",
                developed->colors == 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W,
                nullptr))
    return nullptr;
  return Image(tagged);
}

}  // namespace

bool may_open(std::span<const std::uint8_t> head) {
  // The length is tested first, so a short or empty head simply doesn't match. The cast matters
  // where char is signed: '\xFF' would be -1 and never equal the byte 255.
  const auto starts = [&](std::size_t at, std::string_view magic) {
    return head.size() >= at + magic.size() && std::equal(magic.begin(), magic.end(), head.begin() + at,
                                                          [](char m, std::uint8_t b) { return std::uint8_t(m) == b; });
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the null bytes inside the TIFF marks, so all four bytes are compared. RIFF
  // alone also begins WAV and AVI files, so WEBP must follow at byte 8.
  return starts(0, "\xFF\xD8"sv) || starts(0, "\x89PNG"sv) || starts(0, "GIF8"sv) ||
         (starts(0, "RIFF"sv) && starts(8, "WEBP"sv)) || starts(0, "II*\0"sv) || starts(0, "MM\0*"sv) ||
         starts(0, "II+\0"sv) || starts(0, "MM\0+"sv) || starts(4, "ftyp"sv);
}

Result<Grey> decode_for_recognition(std::span<const std::uint8_t> bytes) {
  const Error unreadable{"it isn't a picture this computer can open"};
  // Tested before start_vips, so bytes that are plainly no picture don't cause the library to be
  // loaded.
  if (!may_open(bytes)) return std::unexpected(unreadable);
  if (auto started = start_vips(); !started) return std::unexpected(started.error());
  // Opening reads the header, not the whole picture, so the size is known before pixels are
  // decoded.
  Image header(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
  if (!header) {
    vips_error_clear();
    return std::unexpected(unreadable);
  }
  if (too_large(header.get())) return std::unexpected(Error{"the picture is too large"});
  header.reset();

  VipsImage* out = nullptr;
  // Fits the picture in a square and never enlarges it: 8192 × 6144 becomes 4096 × 3072, while
  // 1000 × 800 stays. It also applies the EXIF orientation.
  if (vips_thumbnail_buffer(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), &out,
                            int(kRecognitionSide), "height", int(kRecognitionSide), "size",
                            VIPS_SIZE_DOWN, nullptr)) {
    vips_error_clear();
    return std::unexpected(unreadable);
  }
  Image image = flatten(Image(out));
  VipsImage* grey = nullptr;
  VipsImage* narrow = nullptr;
  if (!image || vips_colourspace(image.get(), &grey, VIPS_INTERPRETATION_B_W, nullptr)) {
    vips_error_clear();
    return std::unexpected(unreadable);
  }
  image.reset(grey);
  // Grey holds one byte per pixel, whatever sample format came out of the conversion.
  if (vips_cast_uchar(image.get(), &narrow, nullptr)) {
    vips_error_clear();
    return std::unexpected(unreadable);
  }
  image.reset(narrow);
  // Keeps the first band, the grey one; a further band would break the size check at the end.
  if (vips_image_get_bands(image.get()) > 1) {
    VipsImage* first = nullptr;
    if (vips_extract_band(image.get(), &first, 0, nullptr)) {
      vips_error_clear();
      return std::unexpected(unreadable);
    }
    image.reset(first);
  }
  std::size_t size = 0;
  // This runs whatever work is still pending, so damaged pixel data may show itself only here.
  void* memory = vips_image_write_to_memory(image.get(), &size);
  if (!memory) {
    vips_error_clear();
    return std::unexpected(unreadable);
  }
  Grey result;
  result.width = static_cast<std::uint32_t>(vips_image_get_width(image.get()));
  result.height = static_cast<std::uint32_t>(vips_image_get_height(image.get()));
  const auto* first = static_cast<const std::uint8_t*>(memory);
  result.pixels.assign(first, first + size);
  g_free(memory);
  // Rows must be exactly width bytes with no padding, as raster() describes them.
  if (result.pixels.size() != std::size_t{result.width} * result.height)
    return std::unexpected(unreadable);
  return result;
}

Result<std::string> png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgb) {
  const Error unwritten{"couldn't write a PNG"};
  // Bounding both sides first keeps the casts to int and the product in range. A 2 × 2 picture
  // needs exactly 12 bytes.
  if (width == 0 || height == 0 || width > VIPS_MAX_COORD || height > VIPS_MAX_COORD ||
      rgb.size() != std::size_t{width} * height * 3)
    return std::unexpected(unwritten);
  // The image reads the pixels where they are; they outlive it.
  Image image(vips_image_new_from_memory(rgb.data(), rgb.size(), static_cast<int>(width), static_cast<int>(height), 3,
                                         VIPS_FORMAT_UCHAR));
  void* buffer = nullptr;
  std::size_t length = 0;
  if (!image || vips_pngsave_buffer(image.get(), &buffer, &length, "compression", 6, nullptr)) {
    vips_error_clear();
    return std::unexpected(unwritten);
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

}  // namespace pemrik_apple::picture

namespace pemrik_apple::mac {

Result<std::string> jpeg(const std::filesystem::path& path, std::uint64_t max_pixel) {
  using namespace picture;
  if (auto started = start_vips(); !started) return std::unexpected(started.error());
  const std::string& name = path.native();
  // A null inside the name would cut c_str() short and open a different file.
  if (name.empty() || name.find('\0') != std::string::npos) return std::unexpected(Error{"not a file"});
  const Error unopened{"couldn't open the picture"};
  const Error undrawn{"couldn't draw the picture"};
  // A max_pixel of 0 gives a side of 0, which is refused only after the picture has opened, so an
  // unreadable file is reported as such first.
  const int side = static_cast<int>(
      std::min<std::uint64_t>({max_pixel, 2'147'483'647, VIPS_MAX_COORD}));

  // The file is opened by name without vips' option syntax, so a name ending in
  // brackets is only a name.
  Image thumbnail;
  Source source(vips_source_new_from_file(name.c_str()));
  Image header(source ? vips_image_new_from_source(source.get(), "", nullptr) : nullptr);
  // Once libvips has opened the header, a later failure is final; LibRaw isn't tried.
  if (header) {
    if (too_large(header.get())) return std::unexpected(Error{"the picture is too large"});
    header.reset();
    if (side < 1) return std::unexpected(undrawn);
    VipsImage* out = nullptr;
    if (vips_thumbnail_source(source.get(), &out, side, "height", side, "size", VIPS_SIZE_DOWN,
                              nullptr)) {
      vips_error_clear();
      return std::unexpected(undrawn);
    }
    thumbnail.reset(out);
  } else {
    vips_error_clear();
    // LibRaw is loaded only when needed. Files that are no picture at all also come this way and
    // end as "couldn't open the picture".
    if (auto opened = load_library("raw_r"); !opened) return std::unexpected(opened.error());
    Image developed = develop_raw(path);
    if (!developed) return std::unexpected(unopened);
    if (side < 1) return std::unexpected(undrawn);
    VipsImage* out = nullptr;
    if (vips_thumbnail_image(developed.get(), &out, side, "height", side, "size",
                             VIPS_SIZE_DOWN, nullptr)) {
      vips_error_clear();
      return std::unexpected(undrawn);
    }
    thumbnail.reset(out);
  }
  // The thumbnail keeps its own reference to whatever it still has to read.
  source.reset();

  thumbnail = flatten(std::move(thumbnail));
  if (!thumbnail) return std::unexpected(undrawn);
  void* buffer = nullptr;
  std::size_t length = 0;
  // JPEG has no transparency, so flattening comes first. Stripping the metadata loses no
  // orientation, as the pixels are already upright. Pending reads run here, so a failure while
  // reading can also end in this error.
  if (vips_jpegsave_buffer(thumbnail.get(), &buffer, &length, "Q", 82, "strip", TRUE, nullptr)) {
    vips_error_clear();
    return std::unexpected(Error{"couldn't write a JPEG"});
  }
  std::string bytes(static_cast<const char*>(buffer), length);
  g_free(buffer);
  return bytes;
}

}  // namespace pemrik_apple::mac
