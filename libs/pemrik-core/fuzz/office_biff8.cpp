// Excel 97-2003 workbooks from a drive: the BIFF8 records of any compound file.
#include "pemrik_core/extract/legacy_spreadsheet.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)pemrik_core::extract::legacy::sheets(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
