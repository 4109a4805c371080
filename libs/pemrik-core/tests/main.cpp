// The core library's tests start here so that a test reading a PDF can run this executable
// again as the PDF worker.
#include "pemrik_apple/pdf.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
