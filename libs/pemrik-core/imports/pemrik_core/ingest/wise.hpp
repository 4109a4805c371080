// Wise exports become a money ledger, one document per month: balance statements
// (statement_….csv, one per currency) and the transfer history, in any mix. The `wise`
// connector runs `import`; `read` sorts one file and turns it into transactions without a drive.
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

namespace pemrik_core::ingest::wise {

enum class Kind { other, statement, history, german_history };

// What one file holds: its kind, and for a statement or a history its transactions.
struct File {
  Kind kind = Kind::other;
  std::vector<money::Txn> transactions;
  std::uint64_t skipped = 0;  // rows without a readable time, day or amount
};

File read(std::string_view text);

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::wise
