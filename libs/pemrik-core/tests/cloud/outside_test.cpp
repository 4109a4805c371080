// The cloud copy and the export file opened by programs other than ours: a few lines of
// Python with the cryptography package, zip, and unzip.
#include "pemrik_core/cloud/export.hpp"
#include "pemrik_core/cloud/push.hpp"
#include "pemrik_core/cloud/snapshot.hpp"
#include "pemrik_core/cloud_store/links.hpp"

#include "cloud_fixture.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace pemrik_core::cloud {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::quoted;
using pemrik_core::testing::read_file;
using pemrik_core::testing::run_command;
using pemrik_core::testing::tree;
using pemrik_core::testing::write_file;

// Checks the copy and the export format from the outside, by handing them to Python scripts, zip
// and unzip and comparing what those produce with the drive. Two tests go outward: a filled drive
// is pushed or exported, opened by a script, and its tree or zip listing is compared with the
// drive's own. The third goes inward: archives built with ordinary tools are sealed by a script
// and given to import_drive, which must refuse the bad ones and leave the folder as it was. The
// shell commands are built from quoted paths.
std::string script(std::string_view name) { return quoted(fs::path(PEMRIK_TEST_DATA) / "cloud" / std::string(name)); }

class OutsideTest : public testing::CloudTest {
protected:
  // Covers the awkward shapes: a name with a combining accent (the bytes CC 81), a file seven
  // bytes over one piece and so cut in two, and an empty file. The times are even seconds, which
  // fit the two-second steps of a zip entry's basic time field.
  void fill() {
    add("/personal/notes/a.md", "alpha", 1'600'000'000);
    add("/personal/Cafe\xCC\x81.md", "twin", 1'600'000'002);
    add("/personal/big.bin", std::string(cloud_store::kPieceSize + 7, 'b'), 1'600'000'004);
    add("/personal/empty.txt", "", 1'600'000'006);
  }
  // Seals a zip archive the way an export is sealed and imports it.
  Result<Drive> import_zip(const fs::path& zip) {
    const fs::path sealed = beside("hostile.pemrik");
    // The helper is called once per archive with the same sealed name, so the earlier file goes
    // first.
    fs::remove(sealed);
    const auto [status, out] = run_command("/usr/bin/python3 " + script("seal_export.py") + " " + quoted(zip) + " pass " +
                                           quoted(sealed));
    EXPECT_EQ(status, 0) << out;
    return import_drive(sealed, beside("imported"), "pass", nullptr);
  }
};

TEST_F(OutsideTest, APushedStoreOpensWithTheRecoveryKeyAlone) {
  fill();
  ASSERT_TRUE(push(drive(), store(), key_, nullptr));
  write_file(beside("key.txt"), cloud_store::recovery_key(key_) + "\n");
  // The script gets the store folder, the key file and an output folder, and nothing from the
  // drive. 2>&1 brings its error text into the failure message.
  const auto [status, out] = run_command("/usr/bin/python3 " + script("open_store.py") + " " + quoted(store().folder()) +
                                         " " + quoted(beside("key.txt")) + " " + quoted(beside("rebuilt")) + " 2>&1");
  ASSERT_EQ(status, 0) << out;
  // .pemrik is compared too, except for the five named records and locks, which the rebuilt folder
  // is not expected to have.
  EXPECT_EQ(tree(beside("rebuilt")),
            tree(root(), {".pemrik/cloud.json", ".pemrik/cloud-status.json", ".pemrik/originals.lock", ".pemrik/config.lock", ".pemrik/removed.lock"}));
}

TEST_F(OutsideTest, AnExportOpensIntoAZipListedInTheCopysOrder) {
  fill();
  ASSERT_TRUE(export_drive(drive(), beside("drive.pemrik"), "pass phrase", nullptr));
  const auto [status, out] = run_command("/usr/bin/python3 " + script("open_export.py") + " " + quoted(beside("drive.pemrik")) +
                                         " 'pass phrase' " + quoted(beside("drive.zip")) + " 2>&1");
  ASSERT_EQ(status, 0) << out;
  // unzip prints local time, so the zone is fixed to keep the expected time the same on every
  // machine.
  const auto [listed, text] = run_command("TZ=UTC unzip -l " + quoted(beside("drive.zip")));
  ASSERT_EQ(listed, 0) << text;
  std::vector<std::string> names;
  std::istringstream lines(text);
  std::string line;
  std::string big_line;
  while (std::getline(lines, line)) {
    // "  Length      Date    Time    Name" rows: length, date, time, then the name.
    std::istringstream fields(line);
    std::string length, date, time;
    // Keeps entry rows only. The heading's second word is "Date", four characters; the ruled line
    // can have ten dashes there, which the digit test rejects; the total row has a short file
    // count.
    if (!(fields >> length >> date >> time) || date.size() != 10 || !std::isdigit(static_cast<unsigned char>(date[0])))
      continue;
    std::string name;
    // Takes the rest of the line, because a name may contain spaces.
    std::getline(fields >> std::ws, name);
    names.push_back(name);
    if (name == "personal/big.bin") big_line = date + " " + time;
  }
  std::vector<std::string> expected;
  const auto rows = included(drive());
  // A zip marks a folder by a trailing slash, which the drive's own keys lack. The comparison
  // below also covers the order.
  for (const auto& row : *rows) expected.push_back(row.key + (row.metadata.is_folder() ? "/" : ""));
  EXPECT_EQ(names, expected);
  EXPECT_EQ(big_line, "2020-09-13 12:26");  // 1600000004 in UTC
  EXPECT_EQ(run_command("unzip -tq " + quoted(beside("drive.zip"))).first, 0);
}

TEST_F(OutsideTest, HostileArchivesAreRefusedAndWriteNothingOutside) {
  const fs::path source = beside("source");
  write_file(source / ".pemrik" / "config.toml", "version = 1\n");
  write_file(source / "personal" / "a.md", "a");
  fs::create_symlink("/etc/hostname", source / "personal" / "link");
  const std::string members = " .pemrik/config.toml personal/a.md";
  // With -y, zip stores the link itself; without it, the file it points to would be stored and
  // there would be no link to refuse.
  ASSERT_EQ(run_command("cd " + quoted(source) + " && zip -qy " + quoted(beside("link.zip")) + members + " personal/link").first,
            0);
  // writestr keeps the member name as given, so "../escape.txt" reaches the archive unchanged.
  const std::string python_zip = "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], 'w'); "
                                 "z.writestr('.pemrik/config.toml', 'version = 1\\n'); z.writestr(sys.argv[2], 'x'); "
                                 "z.close()\" ";
  ASSERT_EQ(run_command(python_zip + quoted(beside("escape.zip")) + " ../escape.txt").first, 0);
  ASSERT_EQ(run_command(python_zip + quoted(beside("record.zip")) + " .pemrik/cloud.json").first, 0);
  // Taken once the archives exist, so that any later difference comes from an import.
  const auto before = testing::listing(folder_.path());
  struct Case {
    std::string zip, sentence;
  };
  const std::vector<Case> cases = {
      {"link.zip", std::string(kExportLinks)},
      {"escape.zip", vpath::parse("../escape.txt").error().message()},
      {"record.zip", std::string(cloud_store::kUnsupportedPrivate)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zip);
    auto imported = import_zip(beside(c.zip));
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().message(), c.sentence);
    // The sealed file is the helper's own, so it is removed before comparing. A partly written
    // "imported" folder would show up as a difference.
    fs::remove(beside("hostile.pemrik"));
    EXPECT_EQ(testing::listing(folder_.path()), before);
  }
  // The same archive without its link is a drive.
  ASSERT_EQ(run_command("cd " + quoted(source) + " && zip -qy " + quoted(beside("plain.zip")) + members).first, 0);
  auto imported = import_zip(beside("plain.zip"));
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(read_file(beside("imported") / "personal" / "a.md"), "a");
}

}  // namespace
}  // namespace pemrik_core::cloud
