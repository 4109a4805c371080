// The PDF library runs in a child process of our own executable, so that a damaged PDF
// that crashes it cannot end the program: text extraction and page rendering for text
// recognition both go through here.
#pragma once

#include "pemrik_apple/recognition.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pemrik_apple::pdf {

// What reading a PDF's text layer gave: the text, the library's own error, or an abnormal
// end of the child (a crash, the time limit or the memory limit).
struct TextLayer {
  enum class Kind { Text, Failed, Aborted };
  Kind kind = Kind::Aborted;
  std::string text;  // the text, or the library's error when Failed
};

// How long and how large the child may grow. The time counts for the whole text layer, and
// for each page when pages are rendered; the document limit bounds all pages of one document,
// their recognition included, so many slow pages cannot hold a call for long.
struct WorkerLimits {
  std::chrono::milliseconds time{std::chrono::seconds(120)};
  std::chrono::milliseconds document{std::chrono::minutes(5)};
  std::uint64_t memory = std::uint64_t{2} << 30;  // bytes of address space
};

// The text of every page in page order, pages with text separated by a blank line.
TextLayer read_text(std::span<const std::uint8_t> pdf, const WorkerLimits& limits = {});

// Text recognition on the first max_pages pages rendered as pictures; the texts of pages
// that show any are joined by a blank line.
Result<std::string> page_text(std::span<const std::uint8_t> pdf, std::size_t max_pages,
                              const WorkerLimits& limits = {});

// The bitmap a page is rendered to: at most 200 dots per inch and at most 3000 pixels on
// the longer side (or the bounds given). Nothing for a page whose box has no size.
struct RenderSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 0;  // pixels per point
};
std::optional<RenderSize> render_size(double width_points, double height_points, std::uint32_t max_side = 3000,
                                      double max_dots = 200);

// The first pages of a PDF as pictures, for the window's preview: how many pages the PDF has,
// and each of its first max_pages pages that could be drawn, in colour on white, at most 150
// dots per inch and 1600 pixels on the longer side, as PNG bytes.
struct PreviewPage {
  std::uint32_t number = 0;  // from 1
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string png;
};
struct Preview {
  std::uint32_t pages = 0;
  std::vector<PreviewPage> shown;
};
Result<Preview> preview(std::span<const std::uint8_t> pdf, std::size_t max_pages, const WorkerLimits& limits = {});

// Every executable that can read PDFs calls this first thing in main: when it was started
// as a PDF worker it does the work, and the process ends inside this call.
void serve_worker_if_asked(int argc, char** argv);

}  // namespace pemrik_apple::pdf
