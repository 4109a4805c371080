// The details of one drive path as AI apps read them through the MCP server's stat tool and
// the Ask agent: the path, then one labelled row per known field.
#pragma once

#include "pemrik_core/walk/results.hpp"

#include <string>

namespace pemrik_core::render {

std::string stat(const walk::Stat& stat);

// One row of a details text: two spaces, the label padded to nine characters, a space, the value.
std::string labelled_row(std::string_view label, std::string_view value);

}  // namespace pemrik_core::render
