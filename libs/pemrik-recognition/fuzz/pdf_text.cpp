// PDFs from outside read through the worker: whatever the bytes, the caller gets text (or the
// preview's first page), a failure or an abort, and never crashes or hangs.
#include "pemrik_apple/pdf.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pemrik_apple::pdf::WorkerLimits limits;
  limits.time = std::chrono::seconds(5);
  auto layer = pemrik_apple::pdf::read_text({data, size}, limits);
  if (layer.kind == pemrik_apple::pdf::TextLayer::Kind::Failed && layer.text.empty()) std::abort();
  auto preview = pemrik_apple::pdf::preview({data, size}, 1, limits);
  if (preview && (preview->shown.size() > 1 || preview->shown.size() > preview->pages)) std::abort();
  if (!preview && preview.error().sentence.empty()) std::abort();
  return 0;
}
