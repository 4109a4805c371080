// Pages, Numbers and Keynote object streams from a drive: the input is taken as the
// decompressed data of one IWA member, cut into objects and read as text and tables.
#include "pemrik_core/extract/iwork.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::extract::iwork;
  Archive archive;
  archive.members.emplace_back("Index/Slide.iwa", std::string(reinterpret_cast<const char*>(data), size));
  cut_objects(archive, 0);
  for (const auto& object : archive.objects) {
    if (object.type == 6001) {
      std::string name;
      (void)table_text(archive, object, name);
    } else {
      for (const auto& field : fields(archive.payload(object)))
        if (field.kind == Field::Kind::Bytes) (void)storage_text(field.bytes);
    }
  }
  return 0;
}
