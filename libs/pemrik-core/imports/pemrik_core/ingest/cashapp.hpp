// Cash App activity exports (the cash_app_report_….csv of Activity → Export CSV), asset
// sales included, become a money ledger, one document per month. The `cash-app` connector
// runs `import`; `read` turns one file's text into transactions without a drive.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/read/money.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::cashapp {

// What one report file holds.
struct Activity {
  bool recognised = false;  // its header with rows below it
  std::vector<money::Txn> transactions;
  std::uint64_t skipped = 0;  // rows without a readable date or amount
};

Activity read(std::string_view text);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::cashapp
