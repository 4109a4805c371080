/*
 * Brings decoded pictures to three bands and resizes them with libvips. resized() refuses anything
 * but three bands, so a grey picture or one with alpha goes through rgb() first. The library is
 * loaded and set up by the first resize that changes a size; rgb() works without it. libvips
 * computes lazily, so the caller's pixels are read as late as the final write to memory.
 */
#include "pemrik_embed/picture.hpp"

#include "pemrik_first_use/load.hpp"

#include <vips/vips.h>

#include <memory>
#include <mutex>
#include <string>

namespace pemrik_embed {
namespace {

// libvips is opened first, so a computer where it can't be loaded fails this call only.
Status start_vips() {
  if (auto opened = pemrik_first_use::load("vips"); !opened) return fail(opened.error().sentence);
  static std::once_flag once;
  // Several threads may resize at once, and the setup must run a single time. A cache limit of 0
  // keeps libvips from holding on to finished operations and their images.
  std::call_once(once, [] {
    if (VIPS_INIT("pemrik") == 0) vips_cache_set_max(0);
  });
  return {};
}

struct Unref {
  void operator()(VipsImage* image) const {
    if (image) g_object_unref(image);
  }
};
using Image = std::unique_ptr<VipsImage, Unref>;

std::string vips_failure(const char* what) {
  std::string text = what;
  if (const char* why = vips_error_buffer(); why && *why) {
    std::string reason = why;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    text += ": " + reason;
  }
  // libvips appends to its error buffer; without clearing, the next failure would repeat this
  // text.
  vips_error_clear();
  return text;
}

}  // namespace

Result<Picture> rgb(const Picture& picture) {
  if (picture.width == 0 || picture.height == 0) return fail("the picture has no pixels");
  if (picture.bands < 1 || picture.bands > 4) return fail("the picture's pixels are of an unknown kind");
  const std::size_t count = std::size_t{picture.width} * picture.height;
  // A 2×2 picture with 4 bands must hold exactly 16 bytes; the loop below reads without further
  // checks.
  if (picture.pixels.size() != count * picture.bands) return fail("the picture's pixels don't fill it");
  if (picture.bands == 3) return picture;
  Picture out{picture.width, picture.height, 3, std::vector<std::uint8_t>(count * 3)};
  const std::uint8_t* in = picture.pixels.data();
  std::uint8_t* to = out.pixels.data();
  for (std::size_t i = 0; i < count; ++i, in += picture.bands, to += 3) {
    // Grey goes into all three bands. Alpha is skipped because `in` moves on by the full number of
    // bands.
    if (picture.bands <= 2) {
      to[0] = to[1] = to[2] = in[0];
    } else {
      to[0] = in[0];
      to[1] = in[1];
      to[2] = in[2];
    }
  }
  return out;
}

Result<Picture> resized(const Picture& picture, std::uint32_t width, std::uint32_t height, Filter filter) {
  if (picture.bands != 3 || picture.width == 0 || picture.height == 0 ||
      picture.pixels.size() != std::size_t{picture.width} * picture.height * 3)
    return fail("the picture to resize is not an RGB picture");
  if (width == 0 || height == 0) return fail("a picture can't be resized to a zero side");
  // The same size gives a plain copy and doesn't need libvips at all.
  if (width == picture.width && height == picture.height) return picture;
  if (auto started = start_vips(); !started) return std::unexpected(started.error());
  // The image refers to the caller's pixels without copying them, so `picture` must stay unchanged
  // until the result is written out.
  Image in(vips_image_new_from_memory(picture.pixels.data(), picture.pixels.size(), static_cast<int>(picture.width),
                                      static_cast<int>(picture.height), 3, VIPS_FORMAT_UCHAR));
  if (!in) return fail(vips_failure("couldn't resize the picture"));
  // Each side has its own scale, so proportions may change: 400×200 to 100×100 gives 0.25 and 0.5.
  const double hscale = static_cast<double>(width) / picture.width;
  const double vscale = static_cast<double>(height) / picture.height;
  VipsImage* out = nullptr;
  const VipsKernel kernel = filter == Filter::CatmullRom ? VIPS_KERNEL_CUBIC : VIPS_KERNEL_LINEAR;
  // No gap: the whole reduction is done by the kernel, without a box pre-shrink.
  if (vips_resize(in.get(), &out, hscale, "vscale", vscale, "kernel", kernel, "gap", 0.0, nullptr))
    return fail(vips_failure("couldn't resize the picture"));
  Image result(out);
  // libvips derives the sides from the scales by rounding, so the exact size is checked and not
  // assumed.
  if (vips_image_get_width(out) != static_cast<int>(width) || vips_image_get_height(out) != static_cast<int>(height) ||
      vips_image_get_bands(out) != 3 || vips_image_get_format(out) != VIPS_FORMAT_UCHAR)
    return fail("couldn't resize the picture to " + std::to_string(width) + "\u00d7" + std::to_string(height));
  std::size_t size = 0;
  void* memory = vips_image_write_to_memory(out, &size);
  if (!memory) return fail(vips_failure("couldn't resize the picture"));
  Picture done{width, height, 3, {}};
  const auto* first = static_cast<const std::uint8_t*>(memory);
  done.pixels.assign(first, first + size);
  // The buffer belongs to this function and comes from GLib's allocator, so it is freed once
  // copied.
  g_free(memory);
  if (done.pixels.size() != std::size_t{width} * height * 3) return fail("couldn't resize the picture");
  return done;
}

}  // namespace pemrik_embed
