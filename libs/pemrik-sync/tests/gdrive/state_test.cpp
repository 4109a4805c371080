/*
 * Checks the text form in which the Drive sync state is stored: to_text writes it as compact JSON,
 * and from_text reads it back or gives an error. from_text_full must accept and refuse the same
 * texts, so a change to the reading rules has to hold for both. Whole states are compared after a
 * round trip, which brings out any field that was lost on the way. read_drive_file takes a single
 * file as Drive lists it and has rules of its own for which members must be there.
 */
#include "pemrik_sync/gdrive/state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::gdrive {
namespace {

TEST(DriveState, EmptyObjectIsTheDefaultAndAFullStateRoundTrips) {
  ASSERT_TRUE(from_text("{}"));
  EXPECT_EQ(*from_text(" {} "), DriveState{});
  DriveState state;
  state.page_token = "42";
  state.root_id = "root";
  state.folders["w"] = {"Work", "root"};
  state.folders["s"] = {"Shared", std::nullopt};
  // The values are, in order, path, modified, parent, name, place and size.
  state.files["f"] = {"/personal/drive/a/Work/x.txt", "2024-01-01T00:00:00.000Z", "w", "x.txt", {"Work", "x.txt"}, 3};
  state.failed["g"] = {"g", "G", "text/plain", {"w"}, "", std::nullopt, false};
  state.folders_learned = true;
  const auto text = to_text(state);
  // No value in this state contains a space, so one found here could come only from the layout of
  // the JSON.
  EXPECT_EQ(text.find(' '), std::string::npos);
  // Members come in a fixed order and map entries sorted by key, so "s" is written before "w"
  // although it was added later.
  EXPECT_TRUE(text.starts_with(R"({"page_token":"42","root_id":"root","folders":{"s":)")) << text;
  // An unknown size is written as null and a false flag is written out, not left out.
  EXPECT_NE(text.find(R"("failed":{"g":{"id":"g","name":"G","mimeType":"text/plain","parents":["w"],"modifiedTime":"","size":null,"trashed":false}})"),
            std::string::npos)
      << text;
  const auto back = from_text(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, state);
}

TEST(DriveState, DamagedRecordsAreRefusedAndLenientOnesRead) {
  for (const char* bad : {
           R"({"folders":{"w":{"parent":null}}})",           // folder without name
           R"({"files":{"f":{"modified":"x"}}})",             // file without path
           R"({"files":{"f":{"path":"/a"}}})",                // file without modified
           R"({"page_token":1})",                             // wrong type
           R"({"folders_learned":null})",                     // null where not allowed
           R"({"root_id":"a","root_id":"b"})",                // own member twice
           R"({"files":{"f":{"path":"/a","path":"/b","modified":"x"}}})",
           R"({"failed":{"g":{"id":"g","name":"G"}}})",       // Drive file without mimeType
           R"({} {})",
       }) {
    EXPECT_FALSE(from_text(bad)) << bad;
  }
  // A key repeated in the files map isn't refused as a record's own member is: the later entry
  // wins. Members the state doesn't know are skipped and not written back.
  const auto lenient = from_text(R"({"files":{"f":{"path":"/a","modified":"m"},"f":{"path":"/b","modified":"m"}},"other":1})");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->files.at("f"), (FileInfo{"/b", "m", std::nullopt, "", {}, std::nullopt}));
  EXPECT_EQ(to_text(*lenient).find("other"), std::string::npos);
}

// Texts outside the shape the writer makes read as they always have: the later of two
// entries under one key, its earlier one never looked at; an unsorted map; a member's own
// repeat refused; numbers by their written form.
TEST(DriveState, UnusualTextsReadByTheSameRules) {
  // The two members every file needs, shared by the rows so that each can vary one other thing.
  const std::string path = R"("path":"/a","modified":"m")";
  struct Case {
    std::string text;
    std::optional<std::uint64_t> size;  // the size read, when the text reads
    // Only the rows that must be refused set this.
    bool reads = true;
  };
  // Sizes run from 0 to 18446744073709551615, and one more is refused. -0 and 1.0 are refused
  // although their values are whole numbers. An unknown member may repeat, but size may not. A
  // lone surrogate escape spoils the text even in a member that is otherwise ignored.
  const Case cases[] = {
      {R"({"files":{"f":{"path":1},"f":{)" + path + R"(,"size":5}}})", 5},
      {R"({"files":{"g":{)" + path + R"(},"f":{)" + path + R"(,"size":7}}})", 7},
      {R"({"files":{"f":{)" + path + R"(,"size":0}}})", 0},
      {R"({"files":{"f":{)" + path + R"(,"size":18446744073709551615}}})", 18446744073709551615ull},
      {R"({"files":{"f":{)" + path + R"(,"size":null,"x":1,"x":2}}})", std::nullopt},
      {"\xEF\xBB\xBF" R"({"files":{"f":{)" + path + R"(,"size":3}}})", 3},
      {R"({"files":{"f":{)" + path + R"(,"size":-0}}})", std::nullopt, false},
      {R"({"files":{"f":{)" + path + R"(,"size":18446744073709551616}}})", std::nullopt, false},
      {R"({"files":{"f":{)" + path + R"(,"size":1.0}}})", std::nullopt, false},
      {R"({"files":{"f":{)" + path + R"(,"size":-1}}})", std::nullopt, false},
      {R"({"files":{"f":{)" + path + R"(,"size":5,"size":5}}})", std::nullopt, false},
      {R"({"files":{"f":{)" + path + R"(,"name":null}}})", std::nullopt, false},
      {R"({"files":{"f":{)" + path + R"(,"place":["a",1]}}})", std::nullopt, false},
      {R"({"files":{"f":{)" + path + R"(,"other":"\ud800"}}})", std::nullopt, false},
      {R"({"files":[]})", std::nullopt, false},
      {R"([])", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto read = from_text(c.text);
    ASSERT_EQ(static_cast<bool>(read), c.reads) << c.text;
    // The second reader must give the same verdict on each text.
    ASSERT_EQ(static_cast<bool>(from_text_full(c.text)), c.reads) << c.text;
    if (!read) continue;
    ASSERT_TRUE(read->files.contains("f")) << c.text;
    EXPECT_EQ(read->files.at("f").path, "/a") << c.text;
    EXPECT_EQ(read->files.at("f").size, c.size) << c.text;
  }
  // A negative number elsewhere in a text whose file sizes are 0 changes nothing.
  const auto zero = from_text(R"({"files":{"f":{)" + path + R"(,"size":0}},"other":-3,"page_token":"-0"})");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->files.at("f").size, 0u);
  EXPECT_EQ(zero->page_token, "-0");
}

// The reason a damaged text gives names the first fault in the order the records are read.
TEST(DriveState, DamagedTextsNameTheirFirstFault) {
  // Both files are damaged: "b" lacks modified and "a" has a size in quotes. The error is about
  // "a", although "b" comes first in the text, because the entries are read in key order.
  const auto damaged = from_text(R"({"files":{"b":{"path":"/b"},"a":{"path":"/a","modified":"m","size":"1"}}})");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "`size` must be an unsigned integer");
  const auto later = from_text(R"({"files":{"a":{"path":"/a","modified":"m"}},"folders":{"w":{}}})");
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message(), "missing field `name`");
}

// A state in the writer's own form reads back whole, many records and escaped texts alike.
TEST(DriveState, ALargeStateRoundTrips) {
  DriveState state;
  state.page_token = "9";
  for (int i = 0; i < 2'000; ++i) {
    const std::string id = "r" + std::to_string(i);
    // Every seventh name has an accented letter, quotes and a backslash, so that escaping is mixed
    // in among plain records.
    const std::string name = i % 7 == 0 ? "caf\xC3\xA9 \"q\"\\" + std::to_string(i) : "file-" + std::to_string(i);
    // The parent is missing in every third record and the size in every fifth, so the optional
    // members occur in all combinations; record 0 has neither.
    state.files[id] = FileInfo{"/personal/drive/a/" + name, "2024-02-03T04:05:06.000Z",
                               i % 3 ? std::optional<std::string>("root") : std::nullopt, name, {"Work", name},
                               i % 5 ? std::optional<std::uint64_t>(i) : std::nullopt};
    if (i % 100 == 0) state.folders["d" + id] = FolderInfo{"Folder " + id, "root"};
  }
  state.failed["g"] = {"g", "G", "text/plain", {"w", "v"}, "", "12", true};
  const auto text = to_text(state);
  const auto back = from_text(text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, state);
  EXPECT_EQ(*from_text_full(text), state);
}

TEST(DriveState, ListedFilesNeedTheirThreeMembersOnce) {
  using nlohmann::json;
  EXPECT_TRUE(read_drive_file(json{{"id", "a"}, {"name", "n"}, {"mimeType", "t"}, {"extra", 1}}));
  EXPECT_FALSE(read_drive_file(json{{"id", "a"}, {"name", "n"}}));
  // Drive gives sizes as text, so a size that is a JSON number is refused here, whereas the saved
  // files above hold theirs as a number.
  EXPECT_FALSE(read_drive_file(json{{"id", "a"}, {"name", "n"}, {"mimeType", "t"}, {"size", 12}}));
  const auto file = read_drive_file(json{{"id", "a"}, {"name", "n"}, {"mimeType", "t"}, {"parents", {"p", "q"}}});
  ASSERT_TRUE(file);
  // With several parents the first one counts, and a file that doesn't say whether it is trashed
  // isn't.
  EXPECT_EQ(file->parent(), "p");
  EXPECT_FALSE(file->trashed);
}

}  // namespace
}  // namespace pemrik_sync::gdrive
