/*
 * Checks how vectors are brought to unit length, stored as one signed byte per value, read back
 * and compared by dot product, with the edge cases of each step.
 */
#include "pemrik_embed/vectors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pemrik_embed {
namespace {

TEST(StoredVectors, ValuesAreClampedScaledAndRoundedHalfAway) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 0.5 * 127 = 63.5 goes to 64 and -63.5 to -64, away from zero. 1.5 is clamped to 1 first, and
  // NaN is stored as 0.
  const std::string bytes = to_bytes(std::vector<float>{1.5f, -1.5f, 0.5f, nan, -0.5f, 0.0f});
  const std::vector<int> expected = {127, -127, 64, 0, -64, 0};
  ASSERT_EQ(bytes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(static_cast<std::int8_t>(bytes[i]), expected[i]) << i;
}

TEST(StoredVectors, ReadBackKeepsTheDirectionAndZerosStayZeros) {
  const Vector written = normalized(std::vector<float>{0.3f, -0.4f, 0.5f});
  const std::string bytes = to_bytes(written);
  const Vector read = from_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  // The stored bytes are 54, -72 and 90. Divided by 127 alone they would give a dot product of
  // about 1.002, so reading back has to restore unit length.
  EXPECT_NEAR(dot(read, written), 1.0f, 1e-4f);
  const std::vector<std::uint8_t> zeros(256, 0);
  EXPECT_EQ(from_bytes(zeros), Vector(256, 0.0f));
}

TEST(Normalized, UnitLengthUnlessAllZero) {
  EXPECT_EQ(normalized(std::vector<float>{3, 4}), (Vector{0.6f, 0.8f}));
  EXPECT_EQ(normalized(std::vector<float>{0, 0}), (Vector{0, 0}));
  EXPECT_TRUE(normalized(std::vector<float>{}).empty());
}

TEST(Dot, RunsOverTheShorterVector) { EXPECT_FLOAT_EQ(dot(std::vector<float>{1, 2, 3}, std::vector<float>{4, 5}), 14.0f); }

}  // namespace
}  // namespace pemrik_embed
