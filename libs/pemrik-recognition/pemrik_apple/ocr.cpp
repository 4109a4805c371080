#include "pemrik_apple/ocr.hpp"

#include "pemrik_apple/libraries.hpp"
#include "pemrik_apple/picture.hpp"

// Tesseract's C interface: it names no class of the library's, whose type information and
// virtual tables a library opened on first use cannot offer at start.
#include <tesseract/capi.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace pemrik_apple::ocr {

namespace {

// Tesseract spreads each page over OpenMP threads, one per core, while Pemrik already reads
// several files at once: on a busy computer their waiting threads made one page two or more
// times slower. One OpenMP thread a page is faster. libgomp reads the limit when it is loaded
// (at the first recognition), so it is set at start, before any thread runs; a limit the
// person set is kept.
[[maybe_unused]] const bool kOneOpenMpThread = [] { return setenv("OMP_THREAD_LIMIT", "1", 0) == 0; }();

Error failure(std::string_view why) {
  return Error{"text recognition couldn't read it: " + std::string(why)};
}

struct EngineDelete {
  void operator()(TessBaseAPI* engine) const { TessBaseAPIDelete(engine); }
};
using Engine = std::unique_ptr<TessBaseAPI, EngineDelete>;

// Loading the language model takes a while, so engines are kept for the next call; each
// is used by one thread at a time.
class Engines {
public:
  Engine take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto engine = std::move(idle_.back());
        idle_.pop_back();
        return engine;
      }
    }
    Engine engine(TessBaseAPICreate());
    if (TessBaseAPIInit2(engine.get(), nullptr, "eng", tesseract::OEM_DEFAULT) != 0) return nullptr;
    TessBaseAPISetVariable(engine.get(), "debug_file", "/dev/null");
    TessBaseAPISetPageSegMode(engine.get(), tesseract::PSM_AUTO);
    return engine;
  }

  void give_back(Engine engine) {
    TessBaseAPIClear(engine.get());
    std::lock_guard lock(mutex_);
    if (idle_.size() < 4) idle_.push_back(std::move(engine));
  }

private:
  std::mutex mutex_;
  std::vector<Engine> idle_;
};

Engines& engines() {
  static Engines* shared = new Engines;  // never destroyed: threads may still use it at exit
  return *shared;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace

Result<std::string> recognize(const Raster& raster) {
  if (raster.width == 0 || raster.height == 0) return std::string();
  if (raster.channels != 1 && raster.channels != 3 && raster.channels != 4)
    return std::unexpected(failure("the picture has an unusual pixel layout"));
  if (raster.stride < std::size_t{raster.width} * raster.channels ||
      raster.pixels.size() < raster.stride * (raster.height - 1) + std::size_t{raster.width} * raster.channels)
    return std::unexpected(failure("the picture's pixels are incomplete"));

  if (auto opened = load_library("tesseract"); !opened) return std::unexpected(opened.error());
  auto engine = engines().take();
  if (!engine)
    return std::unexpected(failure("the English language data of Tesseract is not installed"));
  TessBaseAPISetImage(engine.get(), raster.pixels.data(), static_cast<int>(raster.width),
                      static_cast<int>(raster.height), static_cast<int>(raster.channels),
                      static_cast<int>(raster.stride));
  if (raster.dots_per_inch > 0) TessBaseAPISetSourceResolution(engine.get(), static_cast<int>(raster.dots_per_inch));
  if (TessBaseAPIRecognize(engine.get(), nullptr) != 0) {
    engines().give_back(std::move(engine));
    return std::unexpected(failure("recognition failed"));
  }

  std::string text;
  std::unique_ptr<TessResultIterator, decltype(&TessResultIteratorDelete)> lines(TessBaseAPIGetIterator(engine.get()),
                                                                               TessResultIteratorDelete);
  if (lines) {
    do {
      std::unique_ptr<char, decltype(&TessDeleteText)> line(
          TessResultIteratorGetUTF8Text(lines.get(), tesseract::RIL_TEXTLINE), TessDeleteText);
      if (!line) continue;
      std::string_view view(line.get());
      while (!view.empty() && is_space(view.back())) view.remove_suffix(1);
      while (!view.empty() && is_space(view.front())) view.remove_prefix(1);
      if (view.empty()) continue;
      if (!text.empty()) text += '\n';
      text += view;
    } while (TessResultIteratorNext(lines.get(), tesseract::RIL_TEXTLINE));
  }
  lines.reset();
  engines().give_back(std::move(engine));
  return text;
}

}  // namespace pemrik_apple::ocr

namespace pemrik_apple::mac {

Result<std::string> picture_text(std::span<const std::uint8_t> picture) {
  auto decoded = picture::decode_for_recognition(picture);
  if (!decoded) return std::unexpected(Error{"text recognition couldn't read it: " + decoded.error().sentence});
  return ocr::recognize(decoded->raster());
}

}  // namespace pemrik_apple::mac
