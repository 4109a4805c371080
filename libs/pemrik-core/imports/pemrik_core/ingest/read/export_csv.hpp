// The CSV files of exports that come as a set of tables (LinkedIn, Reddit): every entry of one
// kind found by its file name and read below its header row, the rows of all of them together.
// A file of the kind whose header row isn't there (a renamed first column) is told in the
// report rather than passed over without a word, and still shows the pick is this export,
// unless it is the other service's file of the same name.
#pragma once

#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::export_csv {

// One row: lower-cased column name to the cell as written.
using Row = std::map<std::string, std::string>;

struct Kind {
  // Takes the lower-cased last component of an entry's name.
  std::function<bool(std::string_view)> test;
  // The first cell of the header row, compared ignoring ASCII letter case.
  std::string_view header;
  // Applied to each file's text before it is read as CSV; none leaves it as it is.
  std::function<std::string(std::string_view)> transform = {};
  // The first cells of the header rows of other services' files of the same name (Reddit's
  // messages.csv for LinkedIn's): such a file is none of this export's.
  std::vector<std::string_view> others = {};
};

// The rows of every entry of the kind, in archive order. `found` is set when an entry of the
// kind is there, unless it is another service's file (`others`). A file with text but no
// header row gives no rows and adds the info line "{entry}: its column names aren't the ones
// {service} writes, so nothing was read". A read error is returned as it is.
Result<std::vector<Row>> read(filing::archive::Archive& archive, const Kind& kind, std::string_view service, bool& found,
                              filing::Report& report);

// The first of the columns whose cell is not blank, trimmed; absent when none is.
std::optional<std::string> field(const Row& row, std::initializer_list<std::string_view> columns);

}  // namespace pemrik_core::ingest::export_csv
