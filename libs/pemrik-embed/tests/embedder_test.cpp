#include "pemrik_embed/embedder.hpp"
#include "pemrik_embed/model_files.hpp"
#include "pemrik_embed/tokenizer.hpp"

#include "pemrik_embed_testing/stand_in_models.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <numeric>

namespace pemrik_embed {
namespace {

namespace fs = std::filesystem;

Picture plain(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> colour) {
  Picture picture{width, height, 3, {}};
  // Widening before the multiplication keeps the pixel count from wrapping at 32 bits.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) picture.pixels.insert(picture.pixels.end(), colour.begin(), colour.end());
  return picture;
}

// An embedder of one stand-in photo set, loaded from the stand-in cache.
Result<Embedder> stand_in(const std::string& set) {
  // The catalogue goes in before the load; its face set is only there to complete it, as no test
  // here looks at faces.
  use_catalogue(testing::stand_in_catalogue(set, "faces-fixed"));
  return Embedder::load(testing::stand_in_set(set));
}

TEST(InputSize, KeepsTheShapeWithinSixHundredThirtyPatches) {
  struct Case {
    std::uint32_t width, height;
    InputSize size;
  };
  // The sides are multiples of 48. 4000x3000 shrinks to 432x336, which is 27 by 21 patches of 16
  // pixels, 567 in all; 256x256 grows to 384x384, or 576. Extreme shapes stop at 48 on the short
  // side: 3360x48 is 210 by 3, exactly 630.
  const Case cases[] = {
      {4000, 3000, {432, 336}}, {1920, 1080, {528, 288}}, {480, 336, {480, 336}}, {256, 256, {384, 384}},
      {10000, 10, {3360, 48}},  {10, 10000, {48, 3360}},  {100, 1, {3360, 48}},   {1, 1, {384, 384}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(input_size(c.width, c.height), c.size) << c.width << "x" << c.height;
    EXPECT_LE(std::size_t{c.size.width / 16} * (c.size.height / 16), kMaxPatches);
  }
}

TEST(PackPatches, PatchesGoRowByRowWithColumnFirstPositions) {
  Picture picture{32, 16, 3, std::vector<std::uint8_t>(32 * 16 * 3)};
  // Values wrap after 255, so each byte holds its own index modulo 256 and tells where it came
  // from.
  std::iota(picture.pixels.begin(), picture.pixels.end(), 0);
  const Patches patches = pack_patches(picture);
  EXPECT_FLOAT_EQ(patches.pixel_values[0], 0.0f);
  // Patch 1 starts at pixel (16, 0); its second pixel row starts at pixel (16, 1).
  EXPECT_FLOAT_EQ(patches.pixel_values[kPatchValues], static_cast<std::uint8_t>(16 * 3) / 255.0f);
  // One patch row is 16 pixels of 3 values, hence the step of 48; the expected byte is 48 * 3 =
  // 144.
  EXPECT_FLOAT_EQ(patches.pixel_values[kPatchValues + 48], static_cast<std::uint8_t>((32 + 16) * 3) / 255.0f);
  EXPECT_EQ(std::vector<std::int64_t>(patches.positions.begin(), patches.positions.begin() + 6),
            (std::vector<std::int64_t>{0, 0, 1, 0, -1, -1}));
  // The picture fills only two patches, so the third is padding: zero pixels, with position -1, -1
  // above.
  EXPECT_FLOAT_EQ(patches.pixel_values[2 * kPatchValues], 0.0f);
}

TEST(Embedder, ImagePartSeesThePictureResizedLikePillowsBicubic) {
  auto embedder = stand_in("photo-echo");
  ASSERT_TRUE(embedder) << embedder.error();
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{{700, 500}, {300, 200}}) {
    // The process id and width keep parallel runs and the two sizes apart.
    const fs::path folder = fs::temp_directory_path() / ("patches-" + std::to_string(::getpid()) + "-" + std::to_string(width));
    fs::create_directories(folder);
    const std::string command = "/usr/bin/python3 " PEMRIK_TEST_DATA "/patches_reference.py " + folder.string() + " " +
                                std::to_string(width) + " " + std::to_string(height);
    ASSERT_EQ(std::system(command.c_str()), 0);
    Picture picture{std::uint32_t(width), std::uint32_t(height), 3, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    std::ifstream(folder / "picture.rgb", std::ios::binary).read(reinterpret_cast<char*>(picture.pixels.data()), picture.pixels.size());
    std::vector<float> expected(kMaxPatches * kPatchValues);
    std::ifstream(folder / "expected.f32", std::ios::binary).read(reinterpret_cast<char*>(expected.data()), expected.size() * 4);
    // Both files are in memory by now, so the folder goes before a failed assertion can leave the
    // test.
    fs::remove_all(folder);

    auto features = embedder->image_features(picture);
    ASSERT_TRUE(features) << features.error();
    ASSERT_EQ(features->size(), expected.size());
    const InputSize size = input_size(width, height);
    // Values past this count belong to unused patches and must be exactly zero, so they stay out
    // of the average.
    const std::size_t used = std::size_t{size.width / 16} * (size.height / 16) * kPatchValues;
    double total = 0, worst = 0;
    for (std::size_t i = 0; i < used; ++i) {
      // Scaled by 255, so the limits below read as 8-bit colour levels.
      const double difference = std::abs((*features)[i] - expected[i]) * 255.0;
      total += difference;
      worst = std::max(worst, difference);
    }
    // Both are Catmull-Rom; they differ in rounding and in where they put the pixel centres
    // when enlarging, which on this smooth picture is a fraction of a level.
    EXPECT_LT(total / used, 0.75) << width << "x" << height << " worst " << worst;
    EXPECT_LT(worst, 4.5) << width << "x" << height;
    for (std::size_t i = used; i < features->size(); ++i) ASSERT_EQ((*features)[i], 0.0f) << i;
  }
}

TEST(Embedder, PicturesAndWordsOfOneColourLieTogether) {
  auto embedder = stand_in("photo-colors");
  ASSERT_TRUE(embedder) << embedder.error();
  auto red = embedder->query("red");
  auto blue = embedder->query("blue");
  ASSERT_TRUE(red && blue);
  EXPECT_EQ(red->size(), kVectorSize);
  auto picture = embedder->image(plain(600, 400, {250, 10, 10}));
  ASSERT_TRUE(picture) << picture.error();
  EXPECT_GT(dot(*picture, *red), 0.99f);
  EXPECT_LT(dot(*picture, *blue), 0.1f);
  // Grey and alpha pictures are made RGB first.
  Picture grey_alpha{300, 300, 2, std::vector<std::uint8_t>(300 * 300 * 2, 200)};
  auto grey = embedder->image(grey_alpha);
  ASSERT_TRUE(grey) << grey.error();
  // Grey has equal red, green and blue, so neither word may be nearer.
  EXPECT_NEAR(dot(*grey, *red), dot(*grey, *blue), 1e-5f);
  // An empty search text still has the prefix's ids.
  EXPECT_TRUE(embedder->query(""));
}

TEST(Embedder, RefusesWhatThePinnedModelsNeverDo) {
  // Both faulty sets load without error; the fault shows only when a picture or query is run.
  auto odd = stand_in("photo-odd");
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(odd->image(plain(300, 300, {1, 2, 3})).error(), "the photo model's image_features don't come in rows of 512 values");
  auto mute = stand_in("photo-mute");
  ASSERT_TRUE(mute) << mute.error();
  EXPECT_EQ(mute->query("red").error(), "the photo model has no output named sentence_embedding");
  EXPECT_EQ(mute->image(Picture{0, 10, 3, {}}).error(), "the picture has no pixels");
}

TEST(Embedder, LoadsOnlyACompleteFolder) {
  use_catalogue(testing::stand_in_catalogue("photo-colors", "faces-fixed"));
  // This folder is never created, so the load meets a path with no model files.
  const fs::path empty = fs::temp_directory_path() / ("no-model-" + std::to_string(::getpid()));
  EXPECT_EQ(Embedder::load(empty).error(), "the photo search model isn't downloaded yet");
}

}  // namespace
}  // namespace pemrik_embed
