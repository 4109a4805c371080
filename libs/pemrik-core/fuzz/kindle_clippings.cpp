// Clippings files come from any device in any language: any text must parse into books
// without failing, any meta text must read as a date or none, and merging a book's clips
// with themselves must keep each clip once.
#include "pemrik_core/ingest/kindle.hpp"
#include "pemrik_core/state.hpp"
#include "pemrik_core/unicode.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::kindle;
  if (size > 1 << 16) return 0;
  static const auto parser = MetaParser::make();
  if (!parser) std::abort();
  const auto text = pemrik_core::unicode::valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)parser->date(text);
  const auto parsed = parse_clippings(text, *parser);
  for (const auto& [key, book] : parsed.books) {
    const auto once = merge(book.clips);
    auto twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    if (merge(twice).size() > once.size() || book_doc(Book{book.title, book.author, once}).render().empty())
      std::abort();
  }
  if (books_from_state(state_text(parsed.books)) != parsed.books) std::abort();
  return 0;
}
