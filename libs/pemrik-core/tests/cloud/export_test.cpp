// The passphrase-protected export file, written and read back.
#include "pemrik_core/cloud/export.hpp"

#include "pemrik_core/cloud/pull.hpp"
#include "pemrik_core/cloud_store/links.hpp"
#include "pemrik_core/standins.hpp"

#include "cloud_fixture.hpp"

#include <gtest/gtest.h>

#include <random>

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

namespace pemrik_core::cloud {
namespace {

namespace fs = std::filesystem;
using pemrik_core::testing::read_file;
using pemrik_core::testing::tree;
using pemrik_core::testing::write_file;

// The slow derivation is tested once; every other case uses a key that comes at once.
Result<cloud_store::Key> quick_key(std::string_view salt) {
  cloud_store::Key key;
  // The salt repeats to fill the key, and adding i keeps the repeats apart: with a 16-byte salt,
  // key byte 16 is salt[0] + 16. An empty salt would divide by zero.
  for (std::size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<unsigned char>(salt[i % salt.size()] + i);
  return key;
}

// Writes the number as eight bytes, lowest first: 258 becomes 02 01 and six zeros. Each frame is
// sealed under its number, which ties it to its place in the file.
std::string frame_number(std::uint64_t i) {
  std::string out(8, '\0');
  for (int b = 0; b < 8; ++b) out[b] = static_cast<char>(i >> (8 * b));
  return out;
}

// An export taken apart so that a test can look at its frames or reorder them. join() uses the
// head and the sealed chunks, not the plain archive.
struct Frames {
  std::string head;                 // magic and salt
  std::vector<std::string> sealed;  // each frame's sealed chunk
  std::string archive;              // the plain archive
};

// Takes a complete export made with quick_key. It steps from length to length without checks of
// its own, so spoilt bytes don't belong here.
Frames frames_of(const std::string& bytes) {
  Frames out;
  // Eight bytes of magic and sixteen of salt make the 24-byte head.
  out.head = bytes.substr(0, 24);
  const cloud_store::Key key = *quick_key(out.head.substr(8));
  for (std::size_t at = 24; at < bytes.size();) {
    std::uint32_t n = 0;
    // The length is stored lowest byte first. Without the cast through unsigned char, a byte such
    // as 0x80 could be sign-extended and set all the higher bits.
    for (int b = 0; b < 4; ++b) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    out.sealed.push_back(bytes.substr(at + 4, n));
    // The chunk has just been appended, so its number is the size less one and the first frame is
    // number 0.
    out.archive += *open(key, frame_number(out.sealed.size() - 1), out.sealed.back());
    at += 4 + n;
  }
  return out;
}

// The reverse of frames_of(). Lengths are written from the chunks themselves, so after a swap the
// file is still well formed and just the order is wrong.
std::string join(const Frames& frames) {
  std::string out = frames.head;
  for (const auto& sealed : frames.sealed) {
    const auto n = static_cast<std::uint32_t>(sealed.size());
    for (int b = 0; b < 4; ++b) out += static_cast<char>(n >> (8 * b));
    out += sealed;
  }
  return out;
}

class ExportTest : public testing::CloudTest {
protected:
  fs::path exported() { return beside("drive.pemrik"); }
  Status export_quick(const cloud_store::ProgressSink& progress = nullptr) {
    return export_drive_with(drive(), exported(), quick_key, progress);
  }
  Result<Drive> import_quick(const fs::path& file, const fs::path& target) {
    return import_drive_with(file, target, quick_key, nullptr);
  }
  // Nothing of a failed import is left beside its target.
  void expect_nothing_left(const fs::path& target) {
    EXPECT_FALSE(fs::exists(target));
    for (const auto& item : fs::directory_iterator(target.parent_path()))
      EXPECT_FALSE(item.path().filename().string().starts_with(".tmp")) << item.path();
  }
};

TEST_F(ExportTest, ADriveTravelsWithItsPassphraseAndItsTimes) {
  add("/personal/a.md", "alpha", 1'600'000'001);
  add("/personal/b.jpg", std::string(100'000, 'b'), 1'600'000'000);
  add("/personal/.hidden", "not exported");
  write_file(drive().program_folder() / "modes.json", R"({"/personal/b.jpg":"excluded"})");
  // Goes through the real passphrase derivation, unlike the quick exports in the other tests.
  ASSERT_TRUE(export_drive(drive(), exported(), "correct horse", nullptr));
  EXPECT_EQ(import_drive(exported(), beside("wrong"), "battery", nullptr).error().message(), kWrongPassphrase);
  expect_nothing_left(beside("wrong"));
  auto imported = import_drive(exported(), beside("imported"), "correct horse", nullptr);
  ASSERT_TRUE(imported) << imported.error().message();
  // Zip times have two-second steps.
  auto in_steps = [](std::map<std::string, testing::TreeEntry> entries) {
    // Clears the lowest bit, so 1'600'000'001 becomes 1'600'000'000. Both trees go through this,
    // since the original still has its odd second.
    for (auto& [name, entry] : entries) entry.modified &= ~std::int64_t{1};
    return entries;
  };
  EXPECT_EQ(in_steps(tree(beside("imported"))),
            in_steps(tree(root(), {"personal/.hidden", ".pemrik/originals.lock", ".pemrik/config.lock",
                                   ".pemrik/removed.lock"})));
  EXPECT_EQ(read_file(beside("imported") / ".pemrik" / "modes.json"), R"({"/personal/b.jpg":"excluded"})");
  struct stat info {};
  ASSERT_EQ(::stat((beside("imported") / ".pemrik").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ExportTest, FramesAreFullChunksAndAnEmptyClosingOne) {
  // A filler file is sized until the archive is exactly 4 MiB, then 4 MiB and one byte.
  auto noise = [](std::size_t size) {
    // Random bytes don't compress, so the archive grows byte for byte with the filler. The fixed
    // seed keeps the rounds comparable.
    std::mt19937 generator(7);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>(generator());
    return out;
  };
  // Starts a little below one piece to leave room for the archive's own records and the drive's
  // other files.
  std::size_t filler = cloud_store::kPieceSize - 4096;
  for (const std::size_t wanted : {cloud_store::kPieceSize, cloud_store::kPieceSize + 1}) {
    Frames frames;
    for (int round = 0; round < 8; ++round) {
      add("/personal/filler.bin", noise(filler));
      // An export refuses to write over an existing file, so the last round's result has to go
      // first.
      fs::remove(exported());
      ASSERT_TRUE(export_quick());
      frames = frames_of(read_file(exported()));
      if (frames.archive.size() == wanted) break;
      // Corrects the filler by the amount missed: an archive 300 bytes too long shortens it by
      // 300. The addition comes first, so the unsigned sum doesn't drop below zero on the way.
      filler = filler + wanted - frames.archive.size();
    }
    ASSERT_EQ(frames.archive.size(), wanted);
    std::vector<std::size_t> sizes;
    for (const auto& sealed : frames.sealed) sizes.push_back(sealed.size());
    // Sealing adds 28 bytes to a chunk. An archive of exactly one piece gives a full frame and an
    // empty closing one of 28; one byte more puts a frame of 29 between them.
    if (wanted == cloud_store::kPieceSize)
      EXPECT_EQ(sizes, (std::vector<std::size_t>{cloud_store::kPieceSize + 28, 28}));
    else
      EXPECT_EQ(sizes, (std::vector<std::size_t>{cloud_store::kPieceSize + 28, 29, 28}));
  }
}

TEST_F(ExportTest, DamagedExportsAreRefusedWithTheirSentences) {
  add("/personal/big.bin", std::string(cloud_store::kPieceSize + 100, 'z'));
  std::mt19937 generator(3);
  std::string noise(cloud_store::kPieceSize, '\0');
  for (auto& c : noise) c = static_cast<char>(generator());
  // The run of z shrinks to little, but the noise alone pushes the archive past one piece. That
  // gives a full frame, a remainder and the closing frame, the three needed below.
  add("/personal/noise.bin", noise);
  ASSERT_TRUE(export_quick());
  const std::string good = read_file(exported());
  const Frames frames = frames_of(good);
  ASSERT_GE(frames.sealed.size(), 3u);
  Frames swapped = frames;
  std::swap(swapped.sealed[0], swapped.sealed[1]);
  std::string short_length = good;
  // 27 is one less than the 28 bytes an empty chunk takes when sealed, so no real frame can be
  // this short.
  short_length[24] = 27;
  short_length[25] = short_length[26] = short_length[27] = 0;
  std::string long_length = good;
  // One byte more than a sealed full piece, the longest frame an import accepts.
  const std::uint32_t too_long = 28 + cloud_store::kPieceSize + 1;
  for (int b = 0; b < 4; ++b) long_length[24 + b] = static_cast<char>(too_long >> (8 * b));
  // The head, the first length field and the first chunk, so this is where the second frame
  // begins.
  const std::size_t after_first = 24 + 4 + frames.sealed[0].size();
  struct Case {
    std::string name, bytes, sentence;
  };
  // A swapped frame fails to open just as it would under a wrong key, so it gets the passphrase
  // sentence. A cut on a frame boundary leaves whole frames but no empty closing one, which is how
  // the import knows that the export is incomplete.
  const std::vector<Case> cases = {
      {"frames swapped", join(swapped), std::string(kWrongPassphrase)},
      {"cut after a frame", good.substr(0, after_first), std::string(kExportIncomplete)},
      {"cut inside a frame", good.substr(0, after_first - 10), "failed to fill whole buffer"},
      {"one byte more", good + "!", std::string(kExtraData)},
      {"another magic", "PEMRIK02" + good.substr(8), std::string(kNotAnExport)},
      {"a frame of 27 bytes", short_length, std::string(kExportDamaged)},
      {"a frame of 4 MiB and 29 bytes", long_length, std::string(kExportDamaged)},
      {"shorter than its header", good.substr(0, 20), "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(beside("spoilt.pemrik"), c.bytes);
    auto imported = import_quick(beside("spoilt.pemrik"), beside("imported"));
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().message(), c.sentence);
    expect_nothing_left(beside("imported"));
  }
}

TEST_F(ExportTest, ExportsReplaceAFileOnlyWhenAskedAndRefuseWhatTheyCannotCarry) {
  add("/personal/a.md", "a");
  write_file(exported(), "keep me");
  auto over = export_quick();
  // Without Existing::Replace the export stops at a file already there and leaves its bytes alone.
  EXPECT_EQ(over.error().message(), "Could not save the export: File exists");
  EXPECT_EQ(read_file(exported()), "keep me");
  const auto no_temporaries = [&] {
    for (const auto& item : fs::directory_iterator(folder_.path()))
      EXPECT_FALSE(item.path().filename().string().starts_with(".tmp")) << item.path();
  };
  no_temporaries();
  // Asked to replace it, the export takes the file's place whole, and reads back.
  ASSERT_TRUE(export_drive_with(drive(), exported(), quick_key, nullptr, Existing::Replace));
  EXPECT_TRUE(read_file(exported()).starts_with(kExportMagic));
  auto back = import_quick(exported(), beside("replaced"));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(read_file(back->root() / "personal" / "a.md"), "a");
  no_temporaries();
  fs::remove(exported());

  EXPECT_EQ(export_drive(drive(), exported(), "", nullptr).error().message(), kNoPassphrase);
  // The path "/" names a folder and no file, so there is nowhere to write the export.
  EXPECT_EQ(export_drive_with(drive(), "/", quick_key, nullptr).error().message(), kChooseExportFolder);

  // A file the archive cannot hold without its large-file form.
  {
    std::ofstream(real("/personal/huge.bin")).close();
    // 4 GiB, one byte more than a 32-bit size field can hold. Only the length is set, so the test
    // needn't write the data.
    fs::resize_file(real("/personal/huge.bin"), 0x100000000ull);
  }
  EXPECT_TRUE(export_quick().error().message().starts_with("Could not read the drive copy: personal/huge.bin"));
  // Left in place, it would make the exports below fail for its size instead of for their own
  // reasons.
  fs::remove(real("/personal/huge.bin"));

  // A file that changes while it is packed.
  add("/personal/b.md", std::string(5000, 'b'));
  bool touched = false;
  EXPECT_EQ(export_quick([&](const cloud_store::Progress& p) {
              // Acts once, after packing has begun. Both files are touched, so the test doesn't
              // depend on which is packed first. Their contents stay the same; the new
              // modification time alone is enough to stop the export.
              if (!touched && p.bytes_done > 0) {
                touched = true;
                for (const char* name : {"/personal/a.md", "/personal/b.md"}) testing::set_time(real(name), 1'234'567'890);
              }
            }).error().message(),
            kChangedDuringExport);
  EXPECT_FALSE(fs::exists(exported()));

  // An original kept only in the cloud.
  standins::Index index;
  add("/personal/photo.jpg", "", 1'500'000'000);
  // The empty photo.jpg stands in for a 10-byte original, and the index entry carries the same
  // modification time as the file on disk. The export refuses rather than pack the empty file as
  // if it were the photo.
  index.evicted[*vpath::parse("/personal/photo.jpg")] = cloud_store::SavedFile{"personal/photo.jpg", 10, 1'500'000'000, "h", false, {}, false};
  ASSERT_TRUE(standins::save(drive(), index));
  EXPECT_EQ(export_quick().error().message(), kDownloadOriginals);
}

// More than 65,535, the largest count the plain zip end record can hold in its 16 bits. The
// drive's other entries only raise it.
constexpr int kManyEntries = 65'600;
TEST_F(ExportTest, AnExportOfMoreThan65535EntriesGetsZip64EndRecords) {
  const fs::path folder = real("/personal/many");
  fs::create_directories(folder);
  for (int i = 0; i < kManyEntries; ++i) {
    const std::string name = (folder / ("n" + std::to_string(i))).string();
    // Creates empty files directly, which keeps tens of thousands of them quick. O_EXCL makes a
    // name used twice an error.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ASSERT_TRUE(export_quick());
  const std::string archive = frames_of(read_file(exported())).archive;
  // The length is given explicitly, so exactly the four signature bytes are searched for.
  EXPECT_NE(archive.find(std::string("PK\x06\x06", 4)), std::string::npos);  // the zip64 end record
  EXPECT_NE(archive.find(std::string("PK\x06\x07", 4)), std::string::npos);  // and its locator
  zip_error_t error;
  zip_error_init(&error);
  // The zero leaves the buffer with the archive string, so that string must live until
  // zip_discard, which also releases the source.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
  ASSERT_NE(opened, nullptr);
  // The count is above the number of files made here, as the archive also holds the drive's own
  // entries.
  EXPECT_GT(zip_get_num_entries(opened, 0), kManyEntries);
  zip_discard(opened);
}

TEST_F(ExportTest, RestoredFilesGetTheArchiveTimeInUtc) {
  add("/personal/odd.md", "odd second", 1'600'000'001);
  // 100 seconds after the 1970 epoch, earlier than zip dates can express, so it comes back as the
  // earliest one, the start of 1980.
  add("/personal/old.md", "before 1980", 100);
  ASSERT_TRUE(export_quick());
  auto imported = import_quick(exported(), beside("imported"));
  ASSERT_TRUE(imported) << imported.error().message();
  auto seconds = [&](std::string_view name) {
    struct stat info {};
    ::stat((beside("imported") / "personal" / std::string(name)).c_str(), &info);
    return info.st_mtim.tv_sec;
  };
  EXPECT_EQ(seconds("odd.md"), 1'600'000'000);  // two-second steps
  EXPECT_EQ(seconds("old.md"), 315'532'800);    // 1980-01-01 00:00:00 UTC
}

}  // namespace
}  // namespace pemrik_core::cloud
