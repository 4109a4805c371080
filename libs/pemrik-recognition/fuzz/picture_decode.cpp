// Pictures from outside decoded for text recognition: a clear answer for any bytes, and
// bytes turned away by their first bytes are bytes no open loader would take.
#include "pemrik_apple/picture.hpp"

#include <vips/vips.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto grey = pemrik_apple::picture::decode_for_recognition({data, size});
  if (!pemrik_apple::picture::may_open({data, size})) {
    if (!pemrik_apple::picture::start_vips()) std::abort();
    if (VipsImage* image = vips_image_new_from_buffer(data, size, "", nullptr)) std::abort();
    vips_error_clear();
  }
  if (grey && grey->pixels.size() != std::size_t{grey->width} * grey->height) std::abort();
  if (grey && std::max(grey->width, grey->height) > pemrik_apple::picture::kRecognitionSide)
    std::abort();
  return 0;
}
