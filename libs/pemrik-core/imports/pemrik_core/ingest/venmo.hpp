// Venmo statements (the CSV files of Statements → Download CSV, in the older and the newer
// column layout) become a money ledger, one document per month. The `venmo` connector runs
// `import`; `read` turns one file's text into transactions without a drive.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/money.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::venmo {

// What one statement file holds.
struct Statement {
  bool recognised = false;  // a header of either layout with rows below it
  std::vector<money::Txn> transactions;
  std::uint64_t skipped = 0;           // rows with an id but no readable time or amount
  std::optional<std::string> account;  // the handle in the title line: "… (jdoe-77) …"
};

Statement read(std::string_view text);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::venmo
