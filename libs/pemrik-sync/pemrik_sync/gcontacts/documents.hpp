// What the Contacts copy writes for a Google contact: one Markdown document with its name,
// addresses, numbers, work, birthday and links, and the mark a document gets once the contact
// is deleted in Google. The Contacts run and the fuzz target use them.
#pragma once

#include "pemrik_sync/error.hpp"

#include "pemrik_core/drive.hpp"
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/vpath.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace pemrik_sync::gcontacts {

// The person's document; none when no name, address, number or organisation names them.
std::optional<pemrik_core::filing::doc::Doc> contact_doc(const nlohmann::json& person);

// The document's text with the "removed" mark of the day added; none when the text has no
// front matter or already carries the mark.
std::optional<std::string> marked_removed(std::string_view text, std::string_view day);
// Marks the document at the path removed today, unless it can't be read or is marked already.
Status mark_removed(const pemrik_core::Drive& drive, const pemrik_core::vpath::VPath& path,
                    pemrik_core::filing::Report& report);

}  // namespace pemrik_sync::gcontacts
