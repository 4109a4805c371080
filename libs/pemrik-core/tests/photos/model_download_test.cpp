#include "pemrik_core/photos/model.hpp"
#include "pemrik_core/photos/model_hub.hpp"
#include "pemrik_core/photos/search.hpp"

#include "pemrik_embed/digest.hpp"
#include "pemrik_embed/download.hpp"
#include "pemrik_embed/model_files.hpp"

#include "pemrik_embed_testing/stand_in_hub.hpp"
#include "pemrik_embed_testing/stand_in_models.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace pemrik_core::photos {
namespace {

namespace fs = std::filesystem;
using pemrik_embed::Catalogue;
using pemrik_embed::testing::StandInHub;

// Each test gets its own empty cache and hub, so request counts start at zero and no file is in
// place.
class ModelDownload : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
    // The hub's address goes into the catalogue, which is what sends the downloads to it.
    catalogue_ = pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed", hub_.address());
    pemrik_embed::use_catalogue(catalogue_);
    hub_.serve_all(catalogue_.photo, pemrik_embed::testing::stand_in_set("photo-colors"));
    hub_.serve_all(catalogue_.faces, pemrik_embed::testing::stand_in_set("faces-fixed"));
  }
  fs::path folder() const { return *pemrik_embed::model_dir(); }
  fs::path faces_folder() const { return *pemrik_embed::faces::model_dir(); }
  // Hub rules are keyed by request path, so this gives the path under which a photo file of the
  // list is asked for.
  std::string path_of(std::size_t file) const { return StandInHub::path_of(catalogue_.photo, catalogue_.photo.files[file]); }
  // Error sentences name the host and port without the scheme.
  std::string host() const { return hub_.address().substr(std::string("http://").size()); }

  testing::TempFolder cache_;
  StandInHub hub_;
  Catalogue catalogue_;
};

TEST_F(ModelDownload, FetchesEveryFileOnceAndACompleteFolderSendsNothing) {
  std::vector<std::uint64_t> progress;
  ASSERT_TRUE(get_model([&](std::uint64_t bytes) { progress.push_back(bytes); }));
  EXPECT_TRUE(model_ready());
  const std::uint64_t total = catalogue_.photo.total_size();
  // Progress is a running total over all files, not a count per file, so its last value is the
  // size of the whole set.
  EXPECT_EQ(progress.back(), total);
  // The photo set has five files, each asked for once.
  EXPECT_EQ(hub_.stats().requests, 5u);
  EXPECT_EQ(hub_.stats().bytes, total);
  for (const auto& entry : fs::recursive_directory_iterator(folder())) EXPECT_NE(entry.path().extension(), ".part");

  progress.clear();
  ASSERT_TRUE(pemrik_embed::download(model_hub(), folder(), [&](std::uint64_t bytes) { progress.push_back(bytes); }));
  // Files already in place are still reported, one call per file, so a progress bar reaches its
  // end though nothing is sent.
  ASSERT_EQ(progress.size(), 5u);
  EXPECT_EQ(progress.back(), total);
  EXPECT_EQ(hub_.stats().requests, 5u);
}

TEST_F(ModelDownload, AFileOneByteShortIsFetchedAgainFromTheStart) {
  ASSERT_TRUE(get_model({}));
  const fs::path tokenizer = folder() / "tokenizer.json";
  fs::resize_file(tokenizer, fs::file_size(tokenizer) - 1);
  // Readiness notices a single missing byte, because the size on disk is compared with the listed
  // one.
  EXPECT_FALSE(model_ready());
  ASSERT_TRUE(get_model({}));
  // Five requests from the first download and one more: only the damaged file is fetched again.
  EXPECT_EQ(hub_.stats().requests, 6u);
  EXPECT_EQ(*pemrik_embed::file_sha256(tokenizer), catalogue_.photo.files[0].sha256);
}

TEST_F(ModelDownload, RefusalsAndBrokenBodies) {
  const std::string mismatch = "invalid settings: tokenizer.json didn't match its expected contents; nothing was kept";
  // A refusal leaves no partial file.
  hub_.rules({{path_of(0), {{"status", 404}}}});
  // The tokenizer is first in the list, so a rule on it ends the download before the other files
  // are asked for.
  EXPECT_EQ(get_model({}).error().message(), "invalid settings: " + host() + " answered 404 Not Found");
  EXPECT_FALSE(fs::exists(folder() / "tokenizer.part"));
  // A body that goes on past the listed size is stopped and not kept.
  hub_.rules({{path_of(0), {{"endless", true}}}});
  // Too many bytes gives the same sentence as a wrong digest.
  EXPECT_EQ(get_model({}).error().message(), mismatch);
  EXPECT_FALSE(fs::exists(folder() / "tokenizer.part"));
  // The hub may have sent more than was read by the time the client stops, so the bound leaves 32
  // MiB of slack above the listed size.
  EXPECT_LT(hub_.stats().bytes, catalogue_.photo.files[0].size.value() + (std::uint64_t{32} << 20));
  // A body that breaks off keeps what came, for the next try to overwrite.
  hub_.rules({{path_of(0), {{"cut", 1000}}}});
  EXPECT_EQ(get_model({}).error().message(), "invalid settings: the download broke off: the connection to " + host() + " was cut");
  // The 1000 bytes stay under the partial name, so they can't be taken for the finished file.
  EXPECT_EQ(fs::file_size(folder() / "tokenizer.part"), 1000u);
  // A redirect is followed.
  hub_.rules({{path_of(0), {{"redirect", "/elsewhere/tokenizer.json"}}}});
  // The new place serves the true tokenizer, so the digest check passes after the redirect as it
  // would without one.
  hub_.serve_at("/elsewhere/tokenizer.json", pemrik_embed::testing::stand_in_set("photo-colors") / "tokenizer.json");
  ASSERT_TRUE(get_model({}));
  EXPECT_FALSE(fs::exists(folder() / "tokenizer.part"));
  EXPECT_TRUE(model_ready());
}

TEST_F(ModelDownload, ADigestMismatchStopsTheDownloadAndAFileWithoutOneIsNeverFetched) {
  auto wrong = catalogue_;
  // Has the right length for a SHA-256 in hex, 64 digits, but is not the digest of the file.
  wrong.photo.files[0].sha256 = std::string(64, 'a');
  pemrik_embed::use_catalogue(wrong);
  EXPECT_EQ(get_model({}).error().message(),
            "invalid settings: tokenizer.json didn't match its expected contents; nothing was kept");
  // The first mismatch ends the run; the other four files are not requested.
  EXPECT_EQ(hub_.stats().requests, 1u);
  EXPECT_FALSE(fs::exists(folder() / "tokenizer.part"));
  auto unknown = catalogue_;
  // With the catalogue's own digest back, the first file downloads; the second has none and is
  // refused before a request goes out.
  unknown.photo.files[1].sha256.clear();
  pemrik_embed::use_catalogue(unknown);
  EXPECT_EQ(get_model({}).error().message(),
            "invalid settings: onnx/vision_encoder_quantized.onnx has no published SHA-256 in this build, so it can't be "
            "checked and wasn't downloaded");
  // One request from the mismatch above and one for the tokenizer now, none for the encoder.
  EXPECT_EQ(hub_.stats().requests, 2u);
}

TEST_F(ModelDownload, AFailedDownloadIsRememberedWithItsSentenceUntilOneStartsAgain) {
  // An empty cache with no failure on record is Missing, which is kept apart from Failed.
  EXPECT_EQ(model_state(), (ModelState{ModelState::Kind::Missing, ""}));
  hub_.rules({{path_of(0), {{"status", 404}}}});
  ASSERT_FALSE(get_model({}));
  // The state holds the bare sentence, without the "invalid settings: " that get_model puts in
  // front.
  const std::string refused = host() + " answered 404 Not Found";
  EXPECT_EQ(model_state(), (ModelState{ModelState::Kind::Failed, refused}));
  // Another process on this computer reads the same from beside the model folder.
  EXPECT_TRUE(fs::exists(folder().string() + ".failed"));
  // An empty set replaces the earlier rules, so the hub answers normally again.
  hub_.rules(nlohmann::json::object());
  ASSERT_TRUE(get_model({}));
  EXPECT_EQ(model_state(), (ModelState{ModelState::Kind::Ready, ""}));
  // Success removes the record; left behind, it would tell other processes of a failure that is
  // over.
  EXPECT_FALSE(fs::exists(folder().string() + ".failed"));
}

TEST(PublishedModelFiles, BytesThatDifferFromThePublishedDigestAreRefused) {
  // The built-in list as it ships, with only the hub moved to loopback.
  testing::TempFolder cache;
  ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  StandInHub hub;
  auto published = pemrik_embed::built_in_catalogue();
  // Sizes and digests stay as built in, so the bytes served below are judged by the real list.
  published.hub = hub.address();
  pemrik_embed::use_catalogue(published);
  const std::string other_bytes = (cache.path() / "other").string();

  // A face model file of the published size whose bytes are not the published ones.
  const auto& detector = published.faces.files[0];
  { std::ofstream(other_bytes, std::ios::binary) << std::string(*detector.size, 'x'); }
  // Only the digest can tell this body from the right one, because its length matches the list.
  hub.serve(published.faces, detector, other_bytes);
  const auto faces_folder = *pemrik_embed::faces::model_dir();
  // The face download returns its text bare, where get_model adds a prefix and says that nothing
  // was kept.
  EXPECT_EQ(pemrik_embed::faces::download(model_hub(), faces_folder, {}).error(),
            "face_detection_yunet_2023mar.onnx didn't match its expected contents");
  EXPECT_FALSE(fs::exists(faces_folder / detector.path));
  EXPECT_FALSE(fs::exists(faces_folder / "face_detection_yunet_2023mar.part"));

  // A photo model file likewise; the tokenizer before it is taken as in place by its size.
  const auto& encoder = published.photo.files[1];
  const auto photo_folder = *pemrik_embed::model_dir();
  fs::create_directories(photo_folder);
  { std::ofstream made(photo_folder / "tokenizer.json"); }
  // The file gets the listed length but not the listed contents. Its digest is not checked again
  // once it is in place.
  fs::resize_file(photo_folder / "tokenizer.json", *published.photo.files[0].size);
  { std::ofstream(other_bytes, std::ios::binary | std::ios::trunc) << std::string(*encoder.size, 'x'); }
  hub.serve(published.photo, encoder, other_bytes);
  EXPECT_EQ(get_model({}).error().message(),
            "invalid settings: onnx/vision_encoder_quantized.onnx didn't match its expected contents; nothing was kept");
  EXPECT_FALSE(fs::exists(photo_folder / encoder.path));
  // One request for the detector and one for the encoder, so the tokenizer was never asked for.
  EXPECT_EQ(hub.stats().requests, 2u);
  EXPECT_EQ(model_state().kind, ModelState::Kind::Failed);
}

// Both callers must succeed, and the total must be five requests, not ten: the one that comes
// second finds the work done.
TEST_F(ModelDownload, TwoCallersAtOnceDownloadOnce) {
  std::atomic<int> failures{0};
  // A failed download adds 1 and a successful one adds 0.
  std::thread first([&] { failures += !get_model({}); });
  std::thread second([&] { failures += !get_model({}); });
  first.join();
  second.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(hub_.stats().requests, 5u);
}

TEST_F(ModelDownload, FaceFilesAreCheckedByDigestAndCappedInSize) {
  ASSERT_TRUE(pemrik_embed::faces::download(model_hub(), faces_folder(), {}));
  EXPECT_TRUE(pemrik_embed::faces::is_downloaded(faces_folder()));
  // The face set has two files, and the repeated call below sends no further request.
  EXPECT_EQ(hub_.stats().requests, 2u);
  ASSERT_TRUE(pemrik_embed::faces::download(model_hub(), faces_folder(), {}));
  EXPECT_EQ(hub_.stats().requests, 2u);

  // A file of exactly the largest size is taken; one byte more is not, and leaves nothing.
  auto large = catalogue_;
  // The digest is computed over as many zero bytes as the cap allows, so the largest body passes
  // the digest check as well and the size limit alone is tested.
  pemrik_embed::Sha256 zeros;
  zeros.update(std::string(pemrik_embed::faces::kMaxFileSize, '\0'));
  large.faces.files[0].sha256 = zeros.hex();
  pemrik_embed::use_catalogue(large);
  const std::string detector = StandInHub::path_of(large.faces, large.faces.files[0]);
  hub_.rules({{detector, {{"zeros", pemrik_embed::faces::kMaxFileSize}}}});
  ASSERT_TRUE(pemrik_embed::faces::download(model_hub(), faces_folder(), {}));
  // With the file gone, the next call has to ask the hub again and meets the longer body.
  fs::remove(faces_folder() / large.faces.files[0].path);
  hub_.rules({{detector, {{"zeros", pemrik_embed::faces::kMaxFileSize + 1}}}});
  EXPECT_EQ(pemrik_embed::faces::download(model_hub(), faces_folder(), {}).error(), "face model download is too large");
  EXPECT_FALSE(fs::exists(faces_folder() / "face_detection_yunet_2023mar.part"));
  // A broken body is the bare error, and leaves no partial file either.
  hub_.rules({{detector, {{"cut", 100}}}});
  // The detector is still missing after the refusal, so the usual catalogue requests it and runs
  // into the cut. A photo file would keep its partial bytes here; a face file doesn't.
  pemrik_embed::use_catalogue(catalogue_);
  EXPECT_EQ(pemrik_embed::faces::download(model_hub(), faces_folder(), {}).error(), "the connection to " + host() + " was cut");
  EXPECT_FALSE(fs::exists(faces_folder() / "face_detection_yunet_2023mar.part"));
}

// An exception from the progress callback comes back as an error instead of leaving the call, and
// each later download in that process is refused.
TEST(FaceDownload, OneThatFailsUnexpectedlyBreaksItsLockForGood) {
  testing::TempFolder cache;
  ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  pemrik_embed::use_catalogue(pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-fixed"));
  // A hub whose one answer makes the progress callback fail in a way nobody expects.
  pemrik_embed::Fetch fetch;
  // Acts as the whole hub without a network: it announces the body, passes on a refusal to begin,
  // and otherwise hands over a single five-byte piece.
  fetch.get = [](const std::string&, std::chrono::seconds, const pemrik_embed::Fetch::Callback& start,
                 const pemrik_embed::Fetch::Piece& piece) -> pemrik_embed::Status {
    if (auto begun = start(); !begun) return begun;
    return piece("bytes");
  };
  // This style runs the test program anew for the child instead of going on from a fork, which
  // suits a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The lock stays broken as long as its process lives, so that happens in a child. The exit code
  // is 0 only if both errors match and no partial file is left.
  EXPECT_EXIT(
      {
        const auto folder = *pemrik_embed::faces::model_dir();
        const auto first = pemrik_embed::faces::download(fetch, folder, [](std::uint64_t) { throw 1; });
        const auto second = pemrik_embed::faces::download(fetch, folder, {});
        const bool left_nothing = !fs::exists(folder / "face_detection_yunet_2023mar.part");
        fs::remove_all(cache.path());
        ::_exit(!first && first.error() == "face model download stopped" && !second &&
                        second.error() == pemrik_embed::kPoisonedLock && left_nothing
                    ? 0
                    : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ModelFolders, WithoutAHomeFolderThereAreNone) {
  // The values are copied before the variables are unset, since the text behind a getenv pointer
  // need not survive that.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const std::string saved_cache = cache ? cache : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_CACHE_HOME");
  EXPECT_FALSE(pemrik_embed::model_dir());
  EXPECT_FALSE(pemrik_embed::faces::model_dir());
  // With no folder to put the files in, get_model fails with its own sentence.
  EXPECT_EQ(get_model({}).error().message(), "invalid settings: no folder for the photo search model");
  ::setenv("HOME", home.c_str(), 1);
  // The old pointer only tells whether the variable was set; its text comes from the copy. A
  // variable that was unset stays unset.
  if (cache) ::setenv("XDG_CACHE_HOME", saved_cache.c_str(), 1);
  // XDG_CACHE_HOME wins when set; otherwise the cache is ".cache" in the home folder. A home of
  // /home/u then gives /home/u/.cache/Pemrik/models and the catalogue's folder name.
  EXPECT_EQ(*pemrik_embed::model_dir(), fs::path(cache ? saved_cache : home + "/.cache") / "Pemrik" / "models" /
                                            pemrik_embed::catalogue()->photo.folder);
}

}  // namespace
}  // namespace pemrik_core::photos
