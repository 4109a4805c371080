// Gemini's answers are HTML from outside: any text must become Markdown, and have its deep
// nesting cut, without failing.
#include "pemrik_core/ingest/read/gemini_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pemrik_core::ingest::gemini_answer::html_to_markdown(text);
  (void)pemrik_core::ingest::gemini_answer::limit_nesting(text);
  return 0;
}
