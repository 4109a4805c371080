// The data export Pinterest sends on request (HTML pages grouped in folders by topic) brought
// into the drive: one document per topic holding the readable text of its pages, then the
// pin and board addresses found in them. The import dispatch runs `import` for the connector
// "pinterest".
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <set>
#include <string>
#include <string_view>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::pinterest {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& archive, const filing::Target& target);

// The section a page belongs to, from the folder it lies in.
std::string section_name(std::string_view entry);

// The pin and board addresses of one page, added to the sets.
void scan_page(std::string_view page, std::set<std::string>& pins, std::set<std::string>& boards);

}  // namespace pemrik_core::ingest::pinterest
