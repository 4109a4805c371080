/*
 * Lists the path on its own line, then labelled rows for type, size, file and link.
 */
#include "pemrik_core/render/original.hpp"

#include "pemrik_core/error.hpp"
#include "pemrik_core/format.hpp"
#include "pemrik_core/render/details.hpp"
#include "pemrik_core/unicode.hpp"

namespace pemrik_core::render {

std::string original(const tools::Original& original) {
  std::string out = original.path.str() + "\n";
  out += labelled_row("type", original.mime);
  out += labelled_row("size", format::bytes(original.size));
  // File names on disk can hold any bytes, so this path goes through `valid_utf8` first.
  out += labelled_row("file", unicode::valid_utf8(original.file.string()));
  out += labelled_row("link", original.link);
  return out;
}

}  // namespace pemrik_core::render
