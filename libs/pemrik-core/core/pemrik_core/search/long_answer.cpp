#include "pemrik_core/search/long_answer.hpp"

#include "pemrik_core/parallel.hpp"

#include <algorithm>
#include <system_error>

namespace pemrik_core::search {

std::size_t pieces_for(std::size_t lines) {
  if (lines < kLinesAlone) return 1;
  return std::min<std::size_t>(parallel::threads(1, 8), lines / (kLinesAlone / 2));
}

void run_pieces(std::size_t pieces, const std::function<void(std::size_t piece)>& work) {
  try {
    parallel::run(static_cast<unsigned>(pieces), [&](unsigned piece) { work(piece); });
  } catch (const std::system_error&) {
    // The threads started were joined before this; the pieces are all worked here.
    for (std::size_t piece = 0; piece < pieces; ++piece) work(piece);
  }
}

}  // namespace pemrik_core::search
