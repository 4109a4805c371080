/*
 * Checks that drop_payload multiplies the position by the scale, 20.5 at 2 giving 41.0, and writes
 * non-ASCII paths unescaped.
 */
#include "pemrik_desktop/window/file_drops.hpp"

#include <gtest/gtest.h>

using namespace pemrik_desktop::window;

TEST(FileDrops, DropPayloadsCarryPathsAndPhysicalPixels) {
  EXPECT_EQ(drop_payload({"/home/a b/x.pdf", "/tmp/é.txt"}, 10, 20.5, 2, true),
            R"({"paths":["/home/a b/x.pdf","/tmp/é.txt"],"position":{"x":20.0,"y":41.0}})");
  EXPECT_EQ(drop_payload({}, 3, 4, 1, false), R"({"position":{"x":3.0,"y":4.0}})");
}
