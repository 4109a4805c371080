/*
 * Writes iWork archives from the bottom up and checks the text read back from them. Small helpers
 * encode protocol-buffer fields, objects joins them into a stream, chunked wraps that in Snappy
 * form, and zip_of puts the result in an archive for iwork::text. That function also takes a
 * reader for the PDF preview, which may be null when the archive has its own text. The lower steps
 * (fields, decompress, decimal_text, date and storage_text) are tested directly as well.
 */
#include "pemrik_core/extract/iwork.hpp"

#include "office_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace pemrik_core::extract::iwork {
namespace {

using office_testing::zip_of;

// Protocol-buffer writing for the test archives.
std::string varint(std::uint64_t value) {
  // Seven bits go into a byte, lowest first, and the top bit says that more follow: 300 becomes AC
  // 02. The loop tests at its end so that zero still writes one byte.
  std::string out;
  do {
    unsigned char byte = value & 0x7F;
    value >>= 7;
    if (value) byte |= 0x80;
    out += static_cast<char>(byte);
  } while (value);
  return out;
}
// The key is the field number shifted left by three, with wire type 0 in the low bits: field 1
// with value 7 is 08 07.
std::string number_field(std::uint32_t number, std::uint64_t value) { return varint(number << 3) + varint(value); }
std::string bytes_of(std::uint32_t number, std::string_view bytes) {
  // Wire type 2 means a length and then that many bytes: field 2 with "ab" is 12 02 61 62. Nested
  // messages are written the same way.
  return varint((number << 3) | 2) + varint(bytes.size()) + std::string(bytes);
}
std::string reference(std::uint64_t identifier) { return number_field(1, identifier); }

// An IWA stream of (identifier, type, payload) objects.
std::string objects(const std::vector<std::tuple<std::uint64_t, std::uint32_t, std::string>>& list) {
  std::string out;
  for (const auto& [identifier, type, payload] : list) {
    // The info message carries the object's identifier and, in a nested message, its type and
    // payload size. The payload follows without a length of its own, so a reader can find the next
    // object only through this size.
    std::string info = number_field(1, identifier) + bytes_of(2, number_field(1, type) + number_field(3, payload.size()));
    out += varint(info.size()) + info + payload;
  }
  return out;
}

// One Snappy chunk holding the data as literals (60 bytes or fewer a literal).
std::string chunked(std::string_view data) {
  // A Snappy block starts with the unpacked size. A literal's tag is its length less one, shifted
  // left by two, so "hello" becomes 05 10 and the five letters; lengths above 60 would need
  // another form of tag.
  std::string block = varint(data.size());
  for (std::size_t at = 0; at < data.size(); at += 60) {
    std::size_t n = std::min<std::size_t>(60, data.size() - at);
    block += static_cast<char>((n - 1) << 2);
    block.append(data.substr(at, n));
  }
  // The chunk header is a zero byte and the block's length in 24 bits, lowest byte first. All data
  // goes into one chunk, so a block has to stay below 16 MiB.
  std::string chunk(4, '\0');
  chunk[1] = static_cast<char>(block.size() & 0xFF);
  chunk[2] = static_cast<char>((block.size() >> 8) & 0xFF);
  chunk[3] = static_cast<char>(block.size() >> 16);
  return chunk + block;
}

std::string storage(std::string_view text) { return bytes_of(3, text); }

std::string cell(std::uint8_t type, std::uint32_t flags, const std::string& values) {
  // A cell starts with 12 fixed bytes, the type in byte 1 and the flags from byte 8, and its
  // values follow. memcpy writes the flags in the machine's own byte order, so the tests expect a
  // little-endian one.
  std::string record(12, '\0');
  record[0] = 5;
  record[1] = static_cast<char>(type);
  std::memcpy(record.data() + 8, &flags, 4);
  return record + values;
}
std::string float_bytes(double value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

// A table: row infos with cells at the given offsets inside one buffer.
std::string row_info(std::uint64_t index, const std::vector<std::string>& cells) {
  // The offsets hold 16 bits for each column, pointing into the shared buffer. An empty string in
  // the list stands for a column without a cell and is written as FFFF, so the columns after it
  // keep their place.
  std::string buffer, offsets;
  for (const auto& c : cells) {
    if (c.empty()) {
      offsets += "\xFF\xFF";
      continue;
    }
    std::uint16_t at = static_cast<std::uint16_t>(buffer.size());
    offsets += std::string(reinterpret_cast<const char*>(&at), 2);
    buffer += c;
  }
  return number_field(1, index) + bytes_of(6, buffer) + bytes_of(7, offsets);
}

TEST(IworkArchive, FieldsStopAtGroupsAndDamage) {
  // The third key opens a group (wire type 3). Reading ends there and keeps the two fields before
  // it; field 4 isn't reached.
  auto read = fields(number_field(1, 7) + bytes_of(2, "ab") + varint((3 << 3) | 3) + number_field(4, 1));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(varint_field(read, 1), 7u);
  EXPECT_EQ(bytes_field(read, 2), "ab");
  // The field states 50 bytes and five are left, so it is dropped instead of being cut short.
  EXPECT_TRUE(fields(varint((2 << 3) | 2) + varint(50) + "short").empty());
}

TEST(IworkArchive, SnappyChunksMustBeWellFormed) {
  std::uint64_t budget = 1000;
  EXPECT_EQ(decompress(chunked("hello"), budget), "hello");
  // The budget is passed by reference and goes down by the unpacked size, 1000 - 5, so one limit
  // can cover many calls.
  EXPECT_EQ(budget, 995u);
  // A literal abcd, then a copy of 4 bytes from 4 back.
  std::string block = varint(8) + std::string("\x0c" "abcd" "\x01\x04", 7);
  std::string copy = std::string("\x00", 1) + static_cast<char>(block.size()) + std::string(2, '\0') + block;
  EXPECT_EQ(decompress(copy, budget), "abcdabcd");
  std::string zero_offset = copy;
  // The last byte is the copy's distance. Zero would point at output that doesn't exist yet, so it
  // is refused.
  zero_offset.back() = 0;
  EXPECT_EQ(decompress(zero_offset, budget), std::nullopt);
  std::string wrong_type = chunked("x");
  wrong_type[0] = 1;
  EXPECT_EQ(decompress(wrong_type, budget), std::nullopt);
  std::string short_block = chunked("xyz");
  // Index 4 is the first byte after the chunk header, where the unpacked size stands.
  short_block[4] = 9;  // states 9 bytes, holds 3
  EXPECT_EQ(decompress(short_block, budget), std::nullopt);
  // Two bytes left over can't hold another four-byte chunk header, and the whole stream is
  // refused, not just its tail.
  EXPECT_EQ(decompress(chunked("xy") + "ab", budget), std::nullopt);
  // The budget is two bytes and the text needs three, so nothing is returned.
  std::uint64_t tiny = 2;
  EXPECT_EQ(decompress(chunked("xyz"), tiny), std::nullopt);
}

TEST(Iwork, BodySlidesAndDuplicates) {
  // The repeated header appears once in the result. U+2029 splits the body into two lines, and the
  // object placeholder and carriage return at its end disappear.
  std::string document = objects({{1, 2001, storage("Header")}, {2, 2001, storage("Body one\u2029Body two\uFFFC\r")},
                                  {3, 2001, storage("Header")}});
  std::string slide = objects({{10, 2001, storage("Title")}, {11, 2001, storage("Point")}});
  // The document is last in the archive but comes first in the text. The slide follows under its
  // own heading, and the master slide is left out. The preview reader's "pdf" doesn't show up
  // because text was found without it.
  std::string bytes = zip_of({{"Index/Slide-1.iwa", chunked(slide)}, {"Index/MasterSlide-1.iwa", chunked(objects({{20, 2001, storage("Master")}}))},
                              {"Index/Document.iwa", chunked(document)}});
  auto text = iwork::text(bytes, [](std::string_view) -> Text { return "pdf"; });
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "Header\nBody one\nBody two\n\n[Slide]\nTitle\nPoint\n");
}

TEST(Iwork, ManyStoragesAreCheckedForRepeatsQuickly) {
  std::vector<std::tuple<std::uint64_t, std::uint32_t, std::string>> list;
  // The last 10,000 lines repeat the first 10,000, leaving 50,000. Comparing each line with all
  // the earlier ones would take over a billion comparisons, which the time limit is there to
  // catch.
  for (std::uint64_t i = 0; i < 60000; ++i) list.emplace_back(i + 1, 2001, storage("line " + std::to_string(i % 50000)));
  std::string bytes = zip_of({{"Index/Document.iwa", chunked(objects(list))}});
  auto start = std::chrono::steady_clock::now();
  auto text = iwork::text(bytes, nullptr);
  ASSERT_TRUE(text);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 50000);
}

TEST(Iwork, TablesFromCellStorage) {
  // The string list maps key 4 to Sales and key 5 to Q1; a text cell stores just the key.
  std::string strings = bytes_of(3, number_field(1, 4) + bytes_of(3, "Sales")) + bytes_of(3, number_field(1, 5) + bytes_of(3, "Q1"));
  // The number is 15 with a decimal exponent of -1, so 1.5. The exponent is stored with 6176
  // added, from bit 49 of the upper half.
  std::uint64_t decimal_low = 15, decimal_high = static_cast<std::uint64_t>(6176 - 1) << 49;
  std::string decimal(16, '\0');
  std::memcpy(decimal.data(), &decimal_low, 8);
  std::memcpy(decimal.data() + 8, &decimal_high, 8);
  std::uint32_t five = 5;
  std::string tile_one = bytes_of(5, row_info(0, {cell(3, 8, std::string(reinterpret_cast<const char*>(&five), 4)),
                                                  cell(2, 1, decimal)}));
  // The value 0 in a type 6 cell reads as FALSE, 90 seconds as a date, and 5400 seconds as 01:30.
  // The missing second column still gets its tab, while the empty type 9 cell at the end adds
  // none.
  std::string tile_two = bytes_of(5, row_info(1, {cell(6, 2, float_bytes(0)), "", cell(5, 4, float_bytes(90)),
                                                  cell(7, 2, float_bytes(5400)), cell(8, 0, ""), cell(9, 0, "")}));
  // A tile covers 256 rows, so a row's place in the table is its tile number times 256 plus its
  // own index.
  std::string tiles = number_field(2, 256) + bytes_of(1, number_field(1, 1) + bytes_of(2, reference(32))) +
                      bytes_of(1, number_field(1, 0) + bytes_of(2, reference(31)));
  std::string store = bytes_of(4, reference(30)) + bytes_of(3, tiles);
  std::string model = bytes_of(8, "Sales\n table") + bytes_of(4, store);
  // The table model stands before the strings and tiles it refers to, so references can be
  // resolved only after all objects have been read. The table without tiles leaves no trace in the
  // text, not even its name.
  std::string data = objects({{40, 6001, model}, {30, 6005, strings}, {31, 6002, tile_one}, {32, 6002, tile_two},
                              {41, 6001, bytes_of(8, "No tiles") + bytes_of(4, bytes_of(4, reference(30)))}});
  std::string bytes = zip_of({{"Index/Tables/DataList.iwa", chunked(data)}});
  auto text = iwork::text(bytes, nullptr);
  ASSERT_TRUE(text) << text.error();
  // The second tile's row (256 + 1) sorts after the first tile's, though listed first.
  EXPECT_EQ(*text, "[Table: Sales table]\nQ1\t1.5\nFALSE\t\t2001-01-01 00:01\t01:30\t#ERROR\n");
}

TEST(Iwork, PreviewAndRefusals) {
  // The only IWA entry is a master slide, which gives no text, so the preview's bytes go to the
  // reader and its answer is returned as it is.
  std::string preview = zip_of({{"Index/Theme/MasterSlide.iwa", "x"}, {"QuickLook/Preview.pdf", "%PDF"}});
  EXPECT_EQ(iwork::text(preview, [](std::string_view b) -> Text { return "from " + std::string(b); }).value(),
            "from %PDF");
  EXPECT_EQ(iwork::text(zip_of({{"a.txt", "x"}}), nullptr).error(), "not a Pages, Numbers or Keynote file");
  EXPECT_TRUE(iwork::text("junk", nullptr).error().sentence.starts_with("not a valid Office file"));
}

TEST(Iwork, ValuesAsText) {
  // 12345 with an exponent of -2 is 123.45. Zeros are filled in where needed (0.005, 700) and
  // dropped after the point, so 1500 with -2 is 15 and not 15.00. The top bit of the upper half is
  // the sign.
  EXPECT_EQ(decimal_text(12345, std::uint64_t{6176 - 2} << 49), "123.45");
  EXPECT_EQ(decimal_text(5, std::uint64_t{6176 - 3} << 49), "0.005");
  EXPECT_EQ(decimal_text(7, std::uint64_t{6176 + 2} << 49), "700");
  EXPECT_EQ(decimal_text(1500, std::uint64_t{6176 - 2} << 49), "15");
  EXPECT_EQ(decimal_text(3, (std::uint64_t{1} << 63) | (std::uint64_t{6176} << 49)), "-3");
  // Dates count seconds from the start of 2001. Midnight shows the day alone, 90 seconds round
  // down to 00:01, and a value beyond any calendar gives nothing.
  EXPECT_EQ(date(0), "2001-01-01");
  EXPECT_EQ(date(90), "2001-01-01 00:01");
  EXPECT_EQ(date(1e300), std::nullopt);
  // A line separator becomes a newline and a tab stays, while the control character and the
  // trailing return and placeholder are removed.
  EXPECT_EQ(storage_text("a\u2028b\tc\x01\r\uFFFC"), "a\nb\tc");
}

}  // namespace
}  // namespace pemrik_core::extract::iwork
