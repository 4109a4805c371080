// Excel binary workbooks from a drive: the BIFF12 records of a zip package. The input is
// taken as the workbook part's records when it is not a zip, so the record walk is reached.
#include "pemrik_core/extract/legacy_spreadsheet.hpp"

#include "pemrik_core_testing/zip_archive.hpp"

#include <cstdint>
#include <string>

namespace {

// A package holding the input as its workbook, strings, styles and one sheet.
std::string package_of(std::string_view records) {
  const std::string data(records);
  return pemrik_core::testing::zip_of(
      {{"xl/workbook.bin", data},
       {"xl/_rels/workbook.bin.rels",
        "<Relationships><Relationship Id='rId1' Type='x/worksheet' Target='worksheets/sheet1.bin'/></Relationships>"},
       {"xl/worksheets/sheet1.bin", data},
       {"xl/sharedStrings.bin", data},
       {"xl/styles.bin", data}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using pemrik_core::extract::legacy::binary_sheets;
  if (bytes.starts_with("PK")) (void)binary_sheets(bytes);
  else (void)binary_sheets(package_of(bytes));
  return 0;
}
