// Text of PowerPoint presentations (.pptx, .pptm, .ppsx, .ppsm, .potx, .potm) on a drive:
// one "Slide {n}" section per slide in the order of the slide part numbers, each with its
// speaker notes under [Notes].
#pragma once

#include "pemrik_core/extract/result.hpp"

#include <string_view>

namespace pemrik_core::extract::office {

Text slides(std::string_view bytes);

}  // namespace pemrik_core::extract::office
