// Every test executable starts here. A test that reads a PDF runs its own executable again
// as the PDF worker, which must answer as a worker before GoogleTest sees the arguments;
// otherwise the worker would run the whole test suite a second time.
#include "pemrik_apple/pdf.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
