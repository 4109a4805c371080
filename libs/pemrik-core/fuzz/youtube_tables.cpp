// YouTube's CSV files are told apart by what they hold: any rows must give comments that each
// have a video and a text, and the playlist test must answer for any rows and name.
#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/ingest/youtube.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rows = pemrik_core::filing::doc::csv_rows(text);
  if (const auto comments = youtube::comments_from_rows(rows))
    for (const auto& comment : *comments)
      if (comment.video.empty() || pemrik_core::filing::doc::strip(comment.text).empty()) std::abort();
  const auto line = text.find('\n');
  (void)youtube::is_playlist(text.substr(0, line), rows);
  return 0;
}
