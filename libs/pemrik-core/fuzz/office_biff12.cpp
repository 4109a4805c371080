// Excel binary workbooks from a drive: the BIFF12 records of a zip package. The input is
// taken as the workbook part's records when it is not a zip, so the record walk is reached.
#include "pemrik_core/extract/legacy_spreadsheet.hpp"

#include <zip.h>

#include <cstdint>
#include <string>

namespace {

// A package holding the input as its workbook, strings, styles and one sheet.
std::string package_of(std::string_view records) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  static const std::string rels =
      "<Relationships><Relationship Id='rId1' Type='x/worksheet' Target='worksheets/sheet1.bin'/></Relationships>";
  const std::pair<const char*, std::string_view> members[] = {
      {"xl/workbook.bin", records}, {"xl/_rels/workbook.bin.rels", rels}, {"xl/worksheets/sheet1.bin", records},
      {"xl/sharedStrings.bin", records}, {"xl/styles.bin", records}};
  for (const auto& [name, data] : members)
    zip_file_add(zip, name, zip_source_buffer(zip, data.data(), data.size(), 0), 0);
  zip_close(zip);
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  std::string out(static_cast<std::size_t>(zip_source_tell(buffer)), '\0');
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using pemrik_core::extract::legacy::binary_sheets;
  if (bytes.starts_with("PK")) (void)binary_sheets(bytes);
  else (void)binary_sheets(package_of(bytes));
  return 0;
}
