// What every document reader of the drive's text extraction answers: the document's text,
// or one short lower-case sentence naming what went wrong, shown to the user or written into
// an import report as it stands. The extraction entry passes both on unchanged.
#pragma once

#include <expected>
#include <string>

namespace pemrik_core::extract {

using DocumentText = std::expected<std::string, std::string>;

// The size limits every reader keeps to: one document, one archive member, one reader's text.
inline constexpr std::size_t kDocumentLimit = 67'108'864;

}  // namespace pemrik_core::extract
