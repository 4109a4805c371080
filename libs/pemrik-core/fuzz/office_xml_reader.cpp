// Office parts come from any file on a drive: the pull reader must end on every input, and
// the Word and sheet walks built on it must too.
#include "pemrik_core/extract/number_format.hpp"
#include "pemrik_core/extract/word.hpp"
#include "pemrik_core/extract/xml_reader.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace pemrik_core::extract;
  xml::Reader reader(text);
  std::size_t events = 0;
  for (xml::Event event; (event = reader.next()) != xml::Event::Done;) {
    if (event == xml::Event::Start) (void)xml::attr(reader.element(), "val");
    if (++events > size + 1) std::abort();  // every event but a pending end consumes input
  }
  (void)office::paragraphs(text, "fld", office::Label{"comment", "author"});
  (void)office::Styles::read(text);
  return 0;
}
