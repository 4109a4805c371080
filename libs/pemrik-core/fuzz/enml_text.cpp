// Note content comes from anywhere: any text, with any of its stored files and tasks, must
// convert to a body without a rewriting mark left in it.
#include "pemrik_core/ingest/evernote.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::evernote;
  if (size == 0 || size > 1 << 16) return 0;
  static const auto patterns = Patterns::make();
  if (!patterns) std::abort();
  const auto content = pemrik_core::unicode::valid_utf8(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  const std::vector<NoteFile> files = {{"d41d8cd98f00b204e9800998ecf8427e", "a b.png", "image/png"},
                                       {"0cc175b9c0f1b6a831c399e269772661", "c.pdf", "application/pdf"}};
  std::vector<Task> tasks = {{"t", "G1", "1", std::nullopt, false, false, false}, {"u", "", "", 0, true, true, true}};
  bool complete = true;
  const auto text = note_text(*patterns, content, data[0] % 2 ? files : std::vector<NoteFile>{}, "f files", tasks, complete);
  for (const std::string_view mark : {"\uE000", "\uE001", "\uE002", "\uE003"})
    if (text.find(mark) != std::string::npos) std::abort();
  return 0;
}
