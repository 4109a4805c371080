// The whole drive by file over a small drive: the save dialog's answers, the refusals before
// any work, an export that replaces the file the person chose, an export restored by an import
// into an empty folder, and the dialogs' cancels.
#include "pemrik_desktop/commands/files/storage_export.hpp"

#include "pemrik_desktop/commands/files/cloud_devices.hpp"
#include "pemrik_desktop_testing/harness.hpp"

#include "pemrik_core/cloud/export.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::testing::read_file;
using pemrik_core::testing::write_file;
using testing::Called;
using testing::Harness;

constexpr std::string_view kPassphrase = "correct horse battery staple";

class StorageExport : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(harness_.drive().add_vault("Work"));
    write_file(harness_.root() / "work" / "a.md", "alpha");
    write_file(harness_.root() / "work" / "deep" / "b.txt", "beta");
  }
  Answer export_drive(std::string_view passphrase = kPassphrase) {
    return harness_.call("export_drive", json{{"passphrase", passphrase}}.dump()).answer;
  }
  Answer import_drive(std::string_view passphrase = kPassphrase) {
    return harness_.call("import_drive", json{{"passphrase", passphrase}}.dump()).answer;
  }
  fs::path outside(std::string_view name) const { return harness_.folder() / name; }

  Harness harness_;
};

TEST_F(StorageExport, RefusalsComeBeforeAnyWork) {
  // An empty passphrase is refused before the dialog.
  EXPECT_EQ(export_drive(""), Answer::error(std::string(pemrik_core::cloud::kNoPassphrase)));
  EXPECT_TRUE(harness_.app().dialogs().empty());

  harness_.app().set_chosen_folder(std::nullopt);
  EXPECT_EQ(export_drive(), Answer::null());
  EXPECT_EQ(harness_.app().dialogs(),
            (std::vector<std::string>{std::string(kExportDialog) + " | Pemrik drive: pemrik | My drive.pemrik"}));

  for (const fs::path& inside : {harness_.root() / "x.pemrik", harness_.root() / "work" / "deep" / "x.pemrik"}) {
    harness_.app().set_chosen_folder(inside.string());
    const Called refused = harness_.call("export_drive", json{{"passphrase", kPassphrase}}.dump());
    EXPECT_EQ(refused.answer, Answer::error(std::string(kExportInsideDrive))) << inside;
    EXPECT_TRUE(refused.events.empty());
    EXPECT_FALSE(fs::exists(inside));
  }
  harness_.app().set_chosen_folder("file:///elsewhere/x.pemrik");
  EXPECT_EQ(export_drive(), Answer::error(std::string(kNotOnThisComputer)));
}

TEST_F(StorageExport, AnImportRestoresTheExportAsAPlainDriveBesideTheOpenOne) {
  harness_.edit([](pemrik_core::config::Config& c) {
    c.storage.location = pemrik_core::config::StorageLocation::ThisComputer;
    c.storage.drive_id = "00112233445566778899aabbccddeeff";
  });
  const fs::path file = outside("My drive.pemrik");
  harness_.app().set_chosen_folder(file.string());
  const Called exported = harness_.call("export_drive", json{{"passphrase", kPassphrase}}.dump());
  ASSERT_EQ(exported.answer, Answer::value(json(file.string()).dump()));
  EXPECT_TRUE(read_file(file).starts_with(pemrik_core::cloud::kExportMagic));
  ASSERT_FALSE(exported.events.empty());
  EXPECT_EQ(exported.events.back().name, "storage-progress");
  // The same file chosen again: the dialog gives a taken name only once the person agreed to
  // replace that file, so the new export (with a new salt) takes its place.
  const std::string first = read_file(file);
  EXPECT_EQ(export_drive(), Answer::value(json(file.string()).dump()));
  EXPECT_NE(read_file(file), first);
  EXPECT_TRUE(read_file(file).starts_with(pemrik_core::cloud::kExportMagic));

  // The open drive can't be opened now: the import does not need it.
  fs::rename(harness_.root(), outside("away"));
  const fs::path target = outside("restored");
  harness_.app().queue_choices({file.string(), std::nullopt});
  EXPECT_EQ(import_drive(), Answer::null());
  harness_.app().queue_choices({file.string(), target.string()});
  EXPECT_EQ(import_drive("wrong"), Answer::error(std::string(pemrik_core::cloud::kWrongPassphrase)));
  EXPECT_FALSE(fs::exists(target / "work"));
  harness_.app().queue_choices({file.string(), target.string()});
  EXPECT_EQ(import_drive(), Answer::value(json(target.string()).dump()));
  EXPECT_EQ(read_file(target / "work" / "deep" / "b.txt"), "beta");
  EXPECT_EQ(pemrik_core::Drive::open(target)->config()->storage, pemrik_core::config::StorageSettings{});
  const auto dialogs = harness_.app().dialogs();
  EXPECT_EQ(dialogs[2], std::string(kImportDialog) + " | Pemrik drive: pemrik");
  EXPECT_EQ(dialogs[3], kRestoreFolderDialog);
  fs::rename(outside("away"), harness_.root());
}

TEST_F(StorageExport, CancellingTheOpenDialogAsksForNoFolder) {
  harness_.app().set_chosen_folder(std::nullopt);
  EXPECT_EQ(import_drive(), Answer::null());
  EXPECT_EQ(harness_.app().dialogs().size(), 1u);
}

}  // namespace
}  // namespace pemrik_desktop
