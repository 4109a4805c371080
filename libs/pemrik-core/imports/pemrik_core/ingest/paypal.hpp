// PayPal activity downloads (the Download.CSV of an activity report, with English, German,
// French, Spanish, Italian or Dutch column names, in UTF-8 or ISO-8859-1) become a money
// ledger, one document per month. The `paypal` connector runs `import`.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::paypal {

// One data row by column name, the names made canonical ("brutto" is "gross").
using Record = std::map<std::string, std::string>;

// The records of one file's bytes: decoded, the header row found below any lines of notes,
// every row under it by column. Empty when the file has no header row.
std::vector<Record> rows_in(std::string_view bytes);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::paypal
