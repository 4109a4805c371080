// The PDF library runs in a child process of our own executable, so that a damaged PDF
// that crashes it cannot end the program: text extraction and page rendering for text
// recognition both go through here.
#pragma once

#include "pemrik_apple/recognition.hpp"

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

TextLayer read_text(std::span<const std::uint8_t> pdf);

// Every executable that can read PDFs calls this first thing in main: when it was started
// as a PDF worker it does the work, and the process ends inside this call.
void serve_worker_if_asked(int argc, char** argv);

}  // namespace pemrik_apple::pdf
