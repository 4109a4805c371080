// The test executable reads PDFs through the PDF worker, which is this executable started
// again: it must answer as a worker before GoogleTest sees the arguments.
#include "pemrik_apple/pdf.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
