// Two computers, each the real desktop in its own process with its own home folder: B sets up
// from A's pairing code over a copied preview folder and over a bucket of the S3 test server,
// both edit one file and converge after Sync now; and an export opened outside Pemrik, listed
// by unzip and imported back.
#include "pemrik_desktop/commands/files/cloud_devices.hpp"
#include "pemrik_desktop_testing/command_driver.hpp"

#include "pemrik_core/pairing.hpp"
#include "pemrik_core_testing/temp_drive.hpp"

#include "s3/s3rver_fixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace pemrik_desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using pemrik_core::testing::read_file;
using pemrik_core::testing::TempFolder;
using pemrik_core::testing::write_file;
using testing::CommandDriver;

// One computer: its home folder, its drive folder and the desktop running over them.
struct Computer {
  // With make_drive false only the home folder is made, which leaves root for setup_cloud to
  // create. The desktop starts last, so that a drive made here is already on disk when it opens;
  // that is why driver is an optional filled in the body.
  Computer(const fs::path& home, bool make_drive) : home(home), root(home / "Pemrik") {
    fs::create_directories(home);
    if (make_drive) {
      auto drive = pemrik_core::testing::make_drive(home);
      EXPECT_TRUE(drive && drive->add_vault("Work"));
    }
    // Each process gets its own HOME. Without that both desktops would keep their data in one
    // place, and stand_in() counts on finding it below this home.
    driver.emplace(root, std::vector<std::string>{"HOME=" + home.string(), "XDG_DATA_HOME="});
  }
  // The reply's value; a failure of the test when it is an error.
  json ok(std::string_view cmd, const json& args = json::object()) {
    const json reply = json::parse(driver->call(cmd, args.dump(), std::chrono::seconds(120)), nullptr, false);
    EXPECT_TRUE(reply.contains("ok")) << cmd << ": " << reply.dump();
    // Commands without a result reply with a null "ok", and an error reply gives null here too. So
    // for callers that check is_null() it is the expectation above that tells the two apart.
    return reply.value("ok", json());
  }
  std::string error(std::string_view cmd, const json& args = json::object()) {
    const json reply = json::parse(driver->call(cmd, args.dump(), std::chrono::seconds(120)), nullptr, false);
    // When the command succeeds, the whole reply comes back as text, so the caller's comparison
    // fails and shows what was answered.
    return reply.value("error", "(no error: " + reply.dump() + ")");
  }
  fs::path stand_in(std::string_view id) const { return home / ".local/share/Pemrik/cloud-stand-in" / std::string(id); }
  // Reads the settings from disk in the test's own process. It needs a drive that opens and
  // already has an id, so call it only after move_to_cloud or setup_cloud.
  std::string drive_id() const { return *pemrik_core::Drive::open(root)->config()->storage.drive_id; }

  fs::path home;
  fs::path root;
  std::optional<CommandDriver> driver;
};

json setup(const json& settings, const json& credentials, std::string_view code) {
  json choice = {{"settings", settings}};
  // Null credentials mean the preview folder, which needs none; the key is then left out
  // altogether.
  if (!credentials.is_null()) choice["credentials"] = credentials;
  return {{"choice", choice}, {"code", code}, {"recovery", false}, {"deviceName", "B"}, {"welcome", false}};
}

// The names and texts of the files under a drive's work vault.
std::map<std::string, std::string> work_files(const fs::path& root) {
  std::map<std::string, std::string> out;
  // Looks at the top level only and skips folders. The iterator's order is unspecified, but the
  // map sorts by name, so the results of two computers can be compared.
  for (const auto& entry : fs::directory_iterator(root / "work"))
    if (entry.is_regular_file()) out[entry.path().filename().string()] = read_file(entry.path());
  return out;
}

std::string run(const std::string& command) {
  std::string out;
  // Error output is folded into the text, so a complaint from the command shows up in what the
  // caller compares.
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

TEST(TwoComputers, BSetsUpFromACopiedPreviewFolderAndACodeWorksOnce) {
  TempFolder folder;
  Computer a(folder.path() / "a", true);
  write_file(a.root / "work" / "note.md", "written on A");
  ASSERT_TRUE(a.ok("move_to_cloud", {{"choice", {{"settings", {{"provider", "stand-in"}}}}}}).is_null());
  const std::string code = a.ok("add_device", {{"deviceName", "A"}})["code"];
  const std::string id = a.drive_id();
  const fs::path carried = folder.path() / "carried";
  // Copied after add_device, so whatever that command wrote to the folder for the new computer
  // travels along.
  fs::copy(a.stand_in(id), carried, fs::copy_options::recursive);

  Computer b(folder.path() / "b", false);
  // The paths answer the folder questions of the next command in this order: first where the new
  // drive goes, then the copied preview folder. They have to be given before the call.
  b.driver->choose({b.root.string(), carried.string()});
  const json settings = {{"provider", "stand-in"}, {"drive_id", id}};
  EXPECT_EQ(b.ok("setup_cloud", setup(settings, nullptr, code)), json(b.root.string()));
  EXPECT_TRUE(fs::exists(b.root / "work" / "note.md"));
  // B now has its own preview folder, kept under the same drive id as A's.
  EXPECT_FALSE(fs::is_empty(b.stand_in(id)));
  EXPECT_EQ(b.drive_id(), id);

  b.driver->choose({(folder.path() / "b" / "second").string(), carried.string()});
  // The target folder is new and the copied folder is the same, so what is refused is the code,
  // used a second time.
  EXPECT_EQ(b.error("setup_cloud", setup(settings, nullptr, code)), pemrik_core::pairing::kProblem);
}

TEST(TwoComputers, BothEditOneFileOverABucketAndConvergeWithAConflictCopy) {
  TempFolder folder;
  pemrik_sync::testing::S3rver server(folder.path() / "s3");
  ASSERT_TRUE(server.running());
  const auto bucket = server.settings("");
  const json settings = {{"provider", "s3"},
                         {"endpoint", bucket.endpoint},
                         {"region", bucket.region},
                         {"bucket", bucket.bucket},
                         {"addressing", "path"}};
  const json credentials = {{"access_key", pemrik_sync::testing::kS3rverKey},
                            {"secret", pemrik_sync::testing::kS3rverKey}};

  Computer a(folder.path() / "a", true);
  write_file(a.root / "work" / "note.md", "first");
  ASSERT_TRUE(a.ok("move_to_cloud", {{"choice", {{"settings", settings}, {"credentials", credentials}}}}).is_null());
  const std::string code = a.ok("add_device", {{"deviceName", "A"}})["code"];
  json with_id = settings;
  // A moved to the bucket without an id and got one by doing so; B has to name it to find that
  // drive.
  with_id["drive_id"] = a.drive_id();

  Computer b(folder.path() / "b", false);
  b.driver->choose({b.root.string()});
  EXPECT_EQ(b.ok("setup_cloud", setup(with_id, credentials, code)), json(b.root.string()));
  // In the bucket the code is used up for everyone.
  b.driver->choose({(folder.path() / "b" / "second").string()});
  EXPECT_EQ(b.error("setup_cloud", setup(with_id, credentials, code)), pemrik_core::pairing::kProblem);

  // Both edits are made before either side syncs, so neither computer has seen the other's text
  // and the two really conflict.
  write_file(a.root / "work" / "note.md", "edited on A");
  write_file(b.root / "work" / "note.md", "edited on B");
  EXPECT_TRUE(a.ok("sync_cloud_now").is_null());
  EXPECT_TRUE(b.ok("sync_cloud_now").is_null());
  // A syncs a second time because B's edit reached the bucket only with B's sync, after A's first
  // one.
  EXPECT_TRUE(a.ok("sync_cloud_now").is_null());
  const auto on_a = work_files(a.root);
  const auto on_b = work_files(b.root);
  EXPECT_EQ(on_a.size(), 2u);
  std::vector<std::string> names_a, names_b;
  for (const auto& [name, text] : on_a) names_a.push_back(name);
  for (const auto& [name, text] : on_b) names_b.push_back(name);
  EXPECT_EQ(names_a, names_b);
  std::set<std::string> texts;
  for (const auto& [name, text] : on_a) texts.insert(text);
  // Two files with exactly these two texts: neither edit was lost, and the old text "first" is
  // gone from both.
  EXPECT_EQ(texts, (std::set<std::string>{"edited on A", "edited on B"}));
}

TEST(TwoComputers, AnExportOpensOutsidePemrikAndImportsAsTheSameDrive) {
  TempFolder folder;
  Computer a(folder.path() / "a", true);
  write_file(a.root / "work" / "note.md", "alpha");
  write_file(a.root / "work" / "deep" / "b.txt", "beta");
  const fs::path file = folder.path() / "My drive.pemrik";
  a.driver->choose({file.string()});
  EXPECT_EQ(a.ok("export_drive", {{"passphrase", "horse battery"}}), json(file.string()));

  const fs::path archive = folder.path() / "inside.zip";
  // The script reads the export without the desktop, which shows that the file and its passphrase
  // are enough. The single quotes are needed because both the file name and the passphrase contain
  // a space.
  run("/usr/bin/python3 " PEMRIK_DESKTOP_TESTS "/scripts/decode_export.py '" + file.string() + "' 'horse battery' '" +
      archive.string() + "'");
  const std::string listed = run("unzip -l '" + archive.string() + "'");
  EXPECT_NE(listed.find("work/note.md"), std::string::npos) << listed;
  EXPECT_NE(listed.find("work/deep/b.txt"), std::string::npos) << listed;

  const fs::path target = folder.path() / "restored";
  a.driver->choose({file.string(), target.string()});
  EXPECT_EQ(a.ok("import_drive", {{"passphrase", "horse battery"}}), json(target.string()));
  // diff prints nothing when the trees are equal. The .pemrik folder is left out because it holds
  // the drive's own settings, not the user's files.
  EXPECT_EQ(run("diff -r -x .pemrik '" + a.root.string() + "' '" + target.string() + "'"), "");
  EXPECT_EQ(pemrik_core::Drive::open(target)->config()->storage, pemrik_core::config::StorageSettings{});
}

}  // namespace
}  // namespace pemrik_desktop
