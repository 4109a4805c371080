// The originals hooks on a drive that another computer pushed to its cloud copy and this one
// joined with `cloud-driver pull-standins`, so its PDFs (made by ps2pdf) are stand-ins: opening
// one fetches it with progress and opens it, the optimizing settings bring everything back or
// trim at once, trimming after an opening runs on its own worker and spares what was opened,
// and an original comes back from a bucket served by s3rver the same way.
#include "pemrik_desktop/cloud.hpp"
#include "pemrik_desktop/originals.hpp"
#include "pemrik_desktop_testing/environment.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/cloud_store/keys.hpp"
#include "pemrik_core/cloud_store/store.hpp"
#include "pemrik_core/standins.hpp"
#include "pemrik_core_testing/temp_drive.hpp"
#include "pemrik_secrets_testing/memory_secrets.hpp"

#include "s3/s3rver_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;
using testing::Harness;

// A one-page PDF of the text, as ps2pdf writes it.
void make_pdf(const fs::path& file, const std::string& text) {
  // The text lands inside a PostScript string and both paths inside single quotes for the shell,
  // so callers pass text with balanced parentheses and paths without a quote.
  fs::create_directories(file.parent_path());
  const fs::path script = file.string() + ".ps";
  write_file(script, "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (" + text + ") show showpage\n");
  const std::string command = "ps2pdf '" + script.string() + "' '" + file.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The script sits beside its PDF, as in report.pdf.ps; removing it leaves only the PDF in the
  // vault folder before the drive is pushed.
  fs::remove(script);
}

// Begins with no drive, since `join` has the cloud driver fill the harness root. The secrets are
// shared with the fixture, so a key that a test sets or removes there is what the app finds.
Harness::Options joined(std::shared_ptr<const pemrik_secrets::SecretStore> secrets) {
  auto options = Harness::no_drive();
  options.secrets = std::move(secrets);
  return options;
}

// Each test calls `join`, directly or through `join_stand_in_store`, before it calls the app:
// until then the harness root holds no drive and `report_` and `older_` are empty.
class CloudOriginals : public ::testing::Test {
protected:
  void SetUp() override { install_originals_hooks(secrets_); }
  void TearDown() override {
    // A trim may still be running on its worker when the test body ends. Waiting here, before the
    // members are destroyed, keeps the drive's folder in place until it is done. When no drive can
    // be opened, there is nothing to wait for.
    if (auto drive = pemrik_core::Drive::open(harness_.root())) wait_for_trims(*drive);
    install_originals_hooks();
  }

  // Another computer's drive with two PDFs, pushed to `store` under this computer's key, then
  // joined here with its originals left in the cloud.
  void join(const pemrik_core::config::StorageSettings& storage, pemrik_core::cloud_store::ObjectStore& store,
            const std::vector<std::string>& store_options) {
    auto source = pemrik_core::testing::make_drive(harness_.folder() / "source");
    ASSERT_TRUE(source) << source.error().message();
    ASSERT_TRUE(source->add_vault("Work"));
    make_pdf(source->root() / "work" / "report.pdf", "Quarterly report");
    make_pdf(source->root() / "work" / "older.pdf", "Last year");
    // The storage goes into the source's settings before the push, with the same drive id that
    // names the key's item in the secrets.
    ASSERT_TRUE(source->edit_config([&](pemrik_core::config::Config& settings) -> pemrik_core::Status {
      settings.storage = storage;
      return {};
    }));
    ASSERT_TRUE(secrets_->set(cloud_key_item(kId), pemrik_core::cloud_store::recovery_key(key_)));
    ASSERT_TRUE(pemrik_core::cloud::push(*source, store, key_, nullptr));
    // The bytes are kept from the source drive, because ps2pdf's output isn't fixed text a test
    // could spell out; a fetched original must match them exactly.
    report_ = read_file(source->root() / "work" / "report.pdf");
    older_ = read_file(source->root() / "work" / "older.pdf");

    const fs::path key_file = harness_.folder() / "recovery-key";
    write_file(key_file, pemrik_core::cloud_store::recovery_key(key_) + "\n");
    std::string command = std::string(PEMRIK_CLOUD_DRIVER) + " pull-standins --drive '" + harness_.root().string() +
                          "' --key-file '" + key_file.string() + "'";
    for (const auto& option : store_options) command += " '" + option + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(stand_in("/work/report.pdf"));
    ASSERT_TRUE(stand_in("/work/older.pdf"));
  }
  void join_stand_in_store() {
    pemrik_core::config::StorageSettings storage;
    storage.location = pemrik_core::config::StorageLocation::Cloud;
    storage.drive_id = std::string(kId);
    // The app's own store for this drive id receives the push, and the driver is then pointed at
    // the folder `cloud_folder` gives for the same id, so both sides use one copy.
    auto store = cloud_store(storage, kId, std::nullopt, *secrets_);
    ASSERT_TRUE(store) << store.error();
    join(storage, **store, {"--store", cloud_folder(kId)->string()});
  }

  bool stand_in(std::string_view path) const {
    // The parse result is used unchecked, so the path must be a valid drive path such as
    // "/work/report.pdf".
    return pemrik_core::standins::is_evicted(harness_.drive(), *pemrik_core::vpath::parse(path));
  }
  Answer call(std::string_view name, const json& args) { return harness_.call(name, args.dump()).answer; }
  // The "original-progress" payloads for the path, in order.
  std::vector<json> progress(std::string_view path) {
    std::vector<json> out;
    // A payload of {"path": "/work/report.pdf", "progress": {...}} adds its inner progress object
    // when that path is asked for; progress on the whole drive is found under "/".
    for (const auto& event : harness_.app().events("original-progress"))
      if (auto payload = json::parse(event.payload); payload["path"] == path) out.push_back(payload["progress"]);
    return out;
  }

  static constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";
  // Members are built in this order and destroyed in reverse: the harness needs the secrets, and
  // `data_` needs the harness's folder for its value.
  std::shared_ptr<pemrik_secrets::testing::MemorySecrets> secrets_ = std::make_shared<pemrik_secrets::testing::MemorySecrets>();
  Harness harness_{joined(secrets_)};
  testing::Env data_{"XDG_DATA_HOME", (harness_.folder() / "data").string()};
  pemrik_core::cloud_store::Key key_ = *pemrik_core::cloud_store::new_key();
  std::string report_, older_;
};

TEST_F(CloudOriginals, OpeningACloudOnlyPdfFetchesItWithProgressThenOpensIt) {
  join_stand_in_store();
  EXPECT_EQ(call("open_original", {{"path", "/work/report.pdf"}}), Answer::null());
  EXPECT_EQ(read_file(harness_.real("/work/report.pdf")), report_);
  EXPECT_FALSE(stand_in("/work/report.pdf"));
  // Opening one file must leave the other in the cloud.
  EXPECT_TRUE(stand_in("/work/older.pdf"));
  const auto sent = progress("/work/report.pdf");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back()["files_done"], sent.back()["files_total"]);
  // The total equals this one file's size, so the progress counts the requested original and
  // nothing else.
  EXPECT_EQ(sent.back()["bytes_done"], report_.size());
  EXPECT_EQ(harness_.app().shown(), std::vector<std::string>{"open " + harness_.real("/work/report.pdf").string()});
}

TEST_F(CloudOriginals, OptimizingOffBringsEverythingBackAndALimitOfZeroTrimsAtOnce) {
  join_stand_in_store();
  // With optimizing off, the limit of 0 has no effect: both files come back and stay.
  EXPECT_EQ(call("optimize_originals", {{"optimize", false}, {"limitBytes", 0}}), Answer::null());
  EXPECT_FALSE(stand_in("/work/report.pdf"));
  EXPECT_EQ(read_file(harness_.real("/work/older.pdf")), older_);
  EXPECT_FALSE(progress("/").empty());

  EXPECT_EQ(call("optimize_originals", {{"optimize", true}, {"limitBytes", 0}}), Answer::null());
  // Checked without `wait_for_trims`, because this call trims before it answers, unlike the trim
  // that follows an opening.
  EXPECT_TRUE(stand_in("/work/report.pdf"));
  EXPECT_TRUE(stand_in("/work/older.pdf"));
  const json status = json::parse(harness_.call("originals_status").answer.body);
  EXPECT_EQ(status["settings"], json({{"optimize", true}, {"limit_bytes", 0}}));
  // The evicted bytes count the originals' full sizes: files of 9000 and 8000 bytes would give
  // 17000.
  EXPECT_EQ(status["evicted_bytes"], report_.size() + older_.size());
}

TEST_F(CloudOriginals, TrimmingAfterAnOpeningRunsOnItsOwnAndSparesWhatWasOpened) {
  join_stand_in_store();
  ASSERT_EQ(call("optimize_originals", {{"optimize", true}, {"limitBytes", 0}}), Answer::null());
  EXPECT_EQ(call("open_original", {{"path", "/work/report.pdf"}}), Answer::null());
  wait_for_trims(harness_.drive());
  EXPECT_FALSE(stand_in("/work/report.pdf"));

  EXPECT_EQ(call("open_original", {{"path", "/work/older.pdf"}}), Answer::null());
  wait_for_trims(harness_.drive());
  EXPECT_FALSE(stand_in("/work/older.pdf"));
  EXPECT_TRUE(stand_in("/work/report.pdf"));
  EXPECT_EQ(harness_.app().shown().size(), 2u);
}

TEST_F(CloudOriginals, WithoutTheKeyOnThisComputerNothingIsFetched) {
  join_stand_in_store();
  ASSERT_TRUE(secrets_->remove(cloud_key_item(kId)));
  EXPECT_EQ(call("prepare_original", {{"path", "/work/report.pdf"}}), Answer::error(std::string(kNeedsRecoveryKey)));
  EXPECT_EQ(call("open_original", {{"path", "/work/report.pdf"}}), Answer::error(std::string(kNeedsRecoveryKey)));
  EXPECT_TRUE(stand_in("/work/report.pdf"));
  EXPECT_TRUE(harness_.app().shown().empty());
}

TEST_F(CloudOriginals, AnOriginalComesBackFromTheBucket) {
  pemrik_sync::testing::S3rver server(harness_.folder() / "s3rver");
  ASSERT_TRUE(server.running());
  const auto storage = server.settings(kId);
  auto bucket = server.store(kId);
  const fs::path settings_file = harness_.folder() / "bucket.json";
  const fs::path credentials_file = harness_.folder() / "credentials.json";
  write_file(settings_file, pemrik_core::config::to_json(storage).dump());
  const std::string sign_in = R"({"access_key":"S3RVER","secret":"S3RVER"})";
  write_file(credentials_file, sign_in);
  // The sign-in is given twice: in the secrets for the app's fetch, and in a file for the driver's
  // pull.
  ASSERT_TRUE(secrets_->set(cloud_sign_in_item(kId), sign_in));
  join(storage, bucket, {"--s3", settings_file.string(), "--credentials", credentials_file.string()});
  // Drops the requests made by the push and the pull, so the log checked below holds only those of
  // the fetch.
  server.clear_log();

  EXPECT_EQ(call("prepare_original", {{"path", "/work/report.pdf"}}), Answer::null());
  EXPECT_EQ(read_file(harness_.real("/work/report.pdf")), report_);
  EXPECT_TRUE(stand_in("/work/older.pdf"));
  std::size_t gets = 0;
  for (const auto& line : server.log()) {
    EXPECT_FALSE(line.refused) << line.method << " " << line.target;
    gets += line.method == "GET";
  }
  // At least one GET shows that the bytes came from the bucket, without fixing how many requests a
  // fetch takes.
  EXPECT_GE(gets, 1u);
}

}  // namespace
}  // namespace pemrik_desktop
