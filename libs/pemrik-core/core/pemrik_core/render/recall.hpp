// The text an AI app reads after a passage recall: each ranked passage under its heading with
// its context passages, the counts line, and the places that were not searched in full.
#pragma once

#include "pemrik_core/recall/recall.hpp"

#include <string>

namespace pemrik_core::render {

std::string recall(const recall::RecallResult& result);

}  // namespace pemrik_core::recall
