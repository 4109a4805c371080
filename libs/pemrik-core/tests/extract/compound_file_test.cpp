/*
 * Builds small compound files in memory, damages some of them at fixed byte offsets, and checks
 * what the reader makes of the result. Most tests go through Compound::open and then look up paths
 * with find or stream, while entry and utf16 are also tested directly on raw bytes. Two tests
 * plant loops in the sector links and bound the stream size or the opening time. The offsets used
 * for patching follow the compound file header and its 128-byte directory records, so they depend
 * on the layout that compound_of writes.
 */
#include "pemrik_core/extract/compound_file.hpp"

#include "compound_file_builder.hpp"
#include "office_fixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace pemrik_core::extract::compound {
namespace {

using office_testing::compound_of;
using office_testing::put16;
using office_testing::put32;

TEST(CompoundFile, RefusesWhatIsNotACompoundFile) {
  std::string good = compound_of({{"A", "x"}});
  // The 16-bit value at offset 30 is the sector size as a power of two. 6 would mean 64-byte
  // sectors and 17 would mean 128 KiB; both are refused, while later tests open files with 12 and
  // 16.
  std::string shift6 = good, shift17 = good;
  put16(shift6, 30, 6);
  put16(shift17, 30, 17);
  // The first two break the eight-byte signature, by cutting it short and by shifting it. The
  // 64-byte prefix keeps the signature but ends inside the 512-byte header, and the 600 zero bytes
  // are long enough but carry no signature.
  const std::vector<std::string> bad = {good.substr(0, 7), "X" + good.substr(1), shift6, shift17, good.substr(0, 64),
                                        std::string(600, '\0')};
  for (const auto& data : bad) EXPECT_FALSE(Compound::open(data)) << data.size();
  ASSERT_TRUE(Compound::open(good));
}

TEST(CompoundFile, FindsStreamsByPathIgnoringCase) {
  std::string data = compound_of({{"WordDocument", "hello"}, {"Storage", "", 1}, {"Empty", ""}});
  auto file = Compound::open(data);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->stream("/WORDDOCUMENT"), "hello");
  // Empty path segments don't count, so doubled and trailing slashes reach the same entry. A path
  // with no segments at all means the root, entry 0.
  EXPECT_EQ(file->find("//WordDocument/"), file->find("/WordDocument"));
  EXPECT_EQ(file->find(""), 0u);
  EXPECT_EQ(file->find("/"), 0u);
  // A storage gives no stream, whereas a stream of no bytes gives an empty string; callers can
  // tell the two apart.
  EXPECT_EQ(file->stream("/Storage"), std::nullopt);
  EXPECT_EQ(file->stream("/Empty"), "");
  EXPECT_EQ(file->stream("/Missing"), std::nullopt);
  EXPECT_EQ(file->top_storages(), std::vector<std::string>{"Storage"});
}

TEST(CompoundFile, LargeSectorsStartAfterAPaddedHeader) {
  // A shift of 12 gives 4096-byte sectors, so the header is padded to 4096 bytes and sector 0
  // starts there instead of at 512. The 5000 bytes need two sectors, so the link between them is
  // followed too.
  std::string data = compound_of({{"Big", std::string(5000, 'b')}}, 12);
  auto file = Compound::open(data);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->stream("/Big"), std::string(5000, 'b'));
}

TEST(CompoundFile, ACycleInTheTableEndsAtTheEntrySize) {
  std::string data = compound_of({{"Loop", std::string(512, 'l')}});
  // The stream's only sector (3, after the table and the directory) now points to itself.
  put32(data, 512 + 4 * 2, 2);
  put32(data, 512 + 128 + 120, 100000);
  auto file = Compound::open(data);
  ASSERT_TRUE(file);
  auto stream = file->stream("/Loop");
  ASSERT_TRUE(stream);
  EXPECT_LE(stream->size(), 512u * 129);
}

TEST(CompoundFile, ALoopingTableListStaysWithinTheFile) {
  // The table-list chain starts at the stream's sector, whose last value names itself: with
  // 64 KiB sectors, following it 10,000 times would list 163 million table sectors.
  const std::size_t sector = 1 << 16;
  std::string data = compound_of({{"Loop", std::string(sector, '\0')}}, 16);
  put32(data, 68, 2);
  // Sector n starts at (n + 1) * sector because the header fills the first one, which puts sector
  // 2 at 3 * sector. The last four bytes of a table-list sector name the next one, so this 2
  // closes the loop.
  put32(data, 3 * sector + sector - 4, 2);
  auto start = std::chrono::steady_clock::now();
  auto file = Compound::open(data);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The loop isn't grounds for refusal: the file still opens and its stream can be read.
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->stream("/Loop"));
}

TEST(CompoundFile, DirectoryRecords) {
  std::string record(128, '\0');
  for (int i = 0; i < 40; ++i) put16(record, 2 * i, 'a' + (i % 26));
  // The record states 80 bytes of name, 40 UTF-16 units, but the name field has room for 64 bytes.
  // The name is cut to 32 units, so the length and size fields behind it aren't read as letters.
  put16(record, 64, 80);
  put32(record, 120, 7);
  // Offset 124 holds the upper half of the size. It counts when the second argument is true,
  // giving 2^32 + 7, and is ignored when it is false, giving 7.
  put32(record, 124, 1);
  Entry small = entry(record, false);
  EXPECT_EQ(small.name.size(), 32u);
  EXPECT_EQ(small.size, 7u);
  EXPECT_EQ(entry(record, true).size, (std::uint64_t{1} << 32) + 7);
  std::string book(128, '\0');
  put16(book, 0, 'B'), put16(book, 2, 'o'), put16(book, 4, 'o'), put16(book, 6, 'k');
  // 20 bytes are stated but a zero unit follows the fourth letter, and the name ends there.
  put16(book, 64, 20);
  EXPECT_EQ(entry(book, false).name, "Book");
}

TEST(CompoundFile, LibreOfficeDocumentStreams) {
  std::string data = office_testing::fixture("report.doc");
  auto file = Compound::open(data);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->stream("/WordDocument"));
  // Word keeps its table stream under one of these two names, and a flag in the document header
  // says which, so either is accepted.
  EXPECT_TRUE(file->find("/1Table") || file->find("/0Table"));
}

// The odd last byte is dropped here, unlike in decode_text, which turns it into U+FFFD. A lone
// high surrogate becomes U+FFFD and the unit after it is kept; D83D DE00 pairs up to U+1F600.
TEST(CompoundFile, Utf16) {
  EXPECT_EQ(utf16(std::string("h\0i\0!", 5)), "hi");
  EXPECT_EQ(utf16(std::string("\x00\xD8x\0", 4)), "\uFFFDx");
  EXPECT_EQ(utf16(std::string("\x3D\xD8\x00\xDE", 4)), "\U0001F600");
}

}  // namespace
}  // namespace pemrik_core::extract::compound
