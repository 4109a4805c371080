/*
 * Passes library loading on to pemrik_first_use, carries its sentence over into an Error, and
 * finds that wording again anywhere inside a longer sentence.
 */
#include "pemrik_apple/libraries.hpp"

#include "pemrik_first_use/load.hpp"

namespace pemrik_apple {

Result<void> load_library(std::string_view name) {
  if (auto opened = pemrik_first_use::load(name); !opened) return std::unexpected(Error{opened.error().sentence});
  return {};
}

bool names_missing_library(std::string_view sentence) {
  return sentence.find(pemrik_first_use::kCannotLoad) != std::string_view::npos;
}

}  // namespace pemrik_apple
