// The people file may have been edited by hand: reading it must give the people or a
// sentence, never crash, and people written out must read back the same.
#include "pemrik_core/faces/people.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto people = pemrik_core::faces::parse_people(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!people) return 0;
  auto again = pemrik_core::faces::parse_people(pemrik_core::faces::people_json(*people));
  if (!again || !(*again == *people)) std::abort();
  return 0;
}
