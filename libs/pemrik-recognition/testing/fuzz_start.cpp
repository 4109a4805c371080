// Every fuzz target starts here. An input that reaches the PDF reader (a PDF on its own, or
// inside an archive, a mail or a package) has the fuzz executable run again as the PDF
// worker, which must answer as a worker before libFuzzer reads the arguments as its own.
#include "pemrik_apple/pdf.hpp"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(*argc, *argv);
  return 0;
}

// AddressSanitizer's options for the libraries opened on first use are set beside their
// loader (pemrik_first_use/resolve.cpp).
