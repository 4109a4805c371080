/*
 * Checks the steps of face search one at a time and then end to end: scaling a picture into the
 * detector's input, turning raw outputs of three strides into candidates, dropping overlaps,
 * aligning crops and describing faces. The early tests feed hand-made outputs to the free
 * functions and need no model. The model tests go through stand_in, which sets the shared
 * catalogue before it loads a set. The full run is compared with values written by a Python
 * reference script.
 */
#include "pemrik_embed/faces.hpp"

#include "pemrik_embed_testing/stand_in_models.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>

namespace pemrik_embed::faces {
namespace {

namespace fs = std::filesystem;

// The catalogue has to be in place before load, which checks the files against it. It is shared by
// the whole program, so a test that loads a set installs the matching list first.
Result<Models> stand_in(const std::string& set) {
  use_catalogue(testing::stand_in_catalogue("photo-colors", set));
  return Models::load(testing::stand_in_set(set));
}

// Outputs of all three strides with nothing in them.
std::array<StrideOutputs, 3> empty_outputs() {
  std::array<StrideOutputs, 3> outputs;
  for (std::size_t level = 0; level < 3; ++level) {
    // Gives a grid of 80, 40 and 20 cells a side for strides 8, 16 and 32, so 6400, 1600 and 400
    // anchors.
    const std::size_t n = 640 / (8u << level);
    outputs[level] = {std::vector<float>(n * n), std::vector<float>(n * n), std::vector<float>(4 * n * n),
                      std::vector<float>(10 * n * n)};
  }
  return outputs;
}

TEST(FaceDetection, ThePictureIsScaledSoItsLongerSideIs640) {
  EXPECT_EQ(detector_size(1280, 960), (std::array<std::uint32_t, 2>{640, 480}));
  // Small pictures are scaled up as well: 100 becomes 640, and 50 becomes 320.
  EXPECT_EQ(detector_size(100, 50), (std::array<std::uint32_t, 2>{640, 320}));
  // 1 * 640 / 5000 is about 0.13, but a side never shrinks below one pixel.
  EXPECT_EQ(detector_size(5000, 1), (std::array<std::uint32_t, 2>{640, 1}));
  EXPECT_FLOAT_EQ(detector_scale(1280, 960), 0.5f);
  // Blue, green and red planes of byte values; the rows below the picture stay 0.
  const Picture small{2, 1, 3, {10, 20, 30, 40, 50, 60}};
  const auto input = detector_input(small);
  // The picture's bytes are red, green, blue per pixel, so blue of the first pixel is the third
  // byte, 30, and it opens the first plane.
  EXPECT_EQ(input[0], 30.0f);
  EXPECT_EQ(input[1], 60.0f);
  EXPECT_EQ(input[640 * 640], 20.0f);
  EXPECT_EQ(input[2 * 640 * 640 + 1], 40.0f);
  // Index 640 is the start of the second row, which this one-row picture doesn't reach.
  EXPECT_EQ(input[640], 0.0f);
}

TEST(FaceDetection, CandidatesNeedAScoreOfNinetyHundredths) {
  struct Case {
    float cls, obj;
    bool kept;
  };
  // The third case tells the rule from a plain average: 0.95 and 0.85 average 0.9, but their
  // product 0.8075 is below 0.81, the square of 0.9.
  const Case cases[] = {{1.2f, 0.81f, true}, {0.9f, 0.9f, true}, {0.95f, 0.85f, false}, {-1.0f, 1.0f, false}};
  for (const auto& c : cases) {
    auto outputs = empty_outputs();
    outputs[0].cls[5] = c.cls;
    outputs[0].obj[5] = c.obj;
    auto found = candidates(outputs, 1.0f);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->size(), c.kept ? 1u : 0u) << c.cls << " " << c.obj;
  }
  auto outputs = empty_outputs();
  // One value short of 4 * 40 * 40 is enough to refuse the outputs as a whole, even though no
  // anchor here has a score.
  outputs[1].bbox.pop_back();
  EXPECT_EQ(candidates(outputs, 1.0f).error(), "the face detector returned an unexpected shape");
}

TEST(FaceDetection, EqualScoresKeepDetectionOrderAndOverlapOfThreeTenthsIsKept) {
  auto outputs = empty_outputs();
  // Filled in the order 7, 3 with equal scores, so the result shows that ties follow the anchor's
  // position. Landmark offsets are zero, which puts each landmark on its anchor: 3 * 8 = 24 and 7
  // * 8 = 56.
  for (std::size_t a : {7u, 3u}) {
    outputs[0].cls[a] = 1;
    outputs[0].obj[a] = 0.95f;
  }
  // The highest score sits in the last stride, so it comes first only if candidates are sorted
  // across strides.
  outputs[2].cls[0] = outputs[2].obj[0] = 1;
  auto found = candidates(outputs, 1.0f);
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].bbox[0], -16.0f);  // stride 32, anchor 0: a box 32 wide around (0, 0)
  EXPECT_EQ((*found)[1].landmarks[0][0], 24.0f);  // anchor 3 before anchor 7
  EXPECT_EQ((*found)[2].landmarks[0][0], 56.0f);
  // The boxes share 3 * 10 = 30 of a union of 65 + 65 - 30 = 100. The result has to equal 0.3f
  // exactly, because only a strictly greater overlap drops a box.
  EXPECT_EQ(overlap({0, 0, 6.5f, 10}, {3.5f, 0, 6.5f, 10}), 0.3f);
  EXPECT_FALSE(overlap({0, 0, 6.5f, 10}, {3.5f, 0, 6.5f, 10}) > kMaxOverlap);
  EXPECT_GT(overlap({0, 0, 6.5f, 10}, {3.4f, 0, 6.5f, 10}), kMaxOverlap);
}

TEST(FaceModels, BoxesLandmarksAndCropsAreThoseOfTheDefinition) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("faces-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  ASSERT_EQ(std::system(("/usr/bin/python3 " PEMRIK_TEST_DATA "/faces_reference.py " + folder.string()).c_str()), 0);
  Picture picture{1280, 960, 3, std::vector<std::uint8_t>(1280 * 960 * 3)};
  std::ifstream(folder / "picture.rgb", std::ios::binary).read(reinterpret_cast<char*>(picture.pixels.data()), picture.pixels.size());
  const auto expected = nlohmann::json::parse(std::ifstream(folder / "expected.json"))["faces"];
  // Picture and expected values are in memory by now, so the folder can go before the models run.
  fs::remove_all(folder);

  auto models = stand_in("faces-fixed");
  ASSERT_TRUE(models) << models.error();
  auto found = models->faces(picture);
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), expected.size());
  ASSERT_EQ(found->size(), 2u);  // the overlapping third is dropped
  for (std::size_t i = 0; i < found->size(); ++i) {
    const Face& face = (*found)[i];
    const auto& want = expected[i];
    EXPECT_FLOAT_EQ(face.score, want["score"].get<float>());
    for (std::size_t v = 0; v < 4; ++v) EXPECT_FLOAT_EQ(face.bbox[v], want["bbox"][v].get<float>()) << i << " " << v;
    for (std::size_t j = 0; j < 5; ++j)
      for (std::size_t c = 0; c < 2; ++c) EXPECT_FLOAT_EQ(face.landmarks[j][c], want["landmarks"][2 * j + c].get<float>());
    const auto transform = alignment(face.landmarks);
    ASSERT_TRUE(transform);
    const Picture crop = aligned_face(picture, *transform);
    const auto want_crop = want["crop"].get<std::vector<int>>();
    ASSERT_EQ(crop.pixels.size(), want_crop.size());
    std::size_t off_by_one = 0;
    for (std::size_t p = 0; p < want_crop.size(); ++p) {
      const int difference = std::abs(int(crop.pixels[p]) - want_crop[p]);
      ASSERT_LE(difference, 1) << "crop value " << p;
      // Differences are 0 or 1 after the check above, so their sum is the number of values that
      // differ.
      off_by_one += difference;
    }
    EXPECT_LT(off_by_one, want_crop.size() / 100);  // rounding of halves only
    // A vector's dot product with itself is its squared length, so this checks for unit length.
    EXPECT_NEAR(dot(face.vector, face.vector), 1.0f, 1e-5f);
  }
  // Boxes come back in the picture's own pixels: detector positions times 2.
  EXPECT_FLOAT_EQ((*found)[0].bbox[2], 96.0f);
}

TEST(FaceModels, AllZeroDescriptionsAndUnverifiedFoldersAreRefused) {
  auto blank = stand_in("faces-blank");
  // The set itself loads; the refusal comes only when faces() sees what the model returns.
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(blank->faces(Picture{1280, 960, 3, std::vector<std::uint8_t>(1280 * 960 * 3, 90)}).error(),
            "the face model returned an invalid face");
  auto catalogue = testing::stand_in_catalogue("photo-colors", "faces-fixed");
  // One digest that doesn't match its file is enough to refuse the whole set.
  catalogue.faces.files[1].sha256 = std::string(64, '0');
  use_catalogue(catalogue);
  EXPECT_EQ(Models::load(testing::stand_in_set("faces-fixed")).error(), "the face search models aren't downloaded yet");
}

TEST(FaceAlignment, DegenerateLandmarksGiveNoTransform) {
  std::array<Point, 5> same{};
  // Five landmarks on one spot have no spread, so no scale or rotation can be worked out from
  // them.
  for (auto& point : same) point = {10, 10};
  EXPECT_FALSE(alignment(same));
}

}  // namespace
}  // namespace pemrik_embed::faces
