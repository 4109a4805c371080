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
  state.files["f"] = {"/personal/drive/a/Work/x.txt", "2024-01-01T00:00:00.000Z", "w", "x.txt", {"Work", "x.txt"}, 3};
  state.failed["g"] = {"g", "G", "text/plain", {"w"}, "", std::nullopt, false};
  state.folders_learned = true;
  const auto text = to_text(state);
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_TRUE(text.starts_with(R"({"page_token":"42","root_id":"root","folders":{"s":)")) << text;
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
  const auto lenient = from_text(R"({"files":{"f":{"path":"/a","modified":"m"},"f":{"path":"/b","modified":"m"}},"other":1})");
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->files.at("f"), (FileInfo{"/b", "m", std::nullopt, "", {}, std::nullopt}));
  EXPECT_EQ(to_text(*lenient).find("other"), std::string::npos);
}

TEST(DriveState, ListedFilesNeedTheirThreeMembersOnce) {
  using nlohmann::json;
  EXPECT_TRUE(read_drive_file(json{{"id", "a"}, {"name", "n"}, {"mimeType", "t"}, {"extra", 1}}));
  EXPECT_FALSE(read_drive_file(json{{"id", "a"}, {"name", "n"}}));
  EXPECT_FALSE(read_drive_file(json{{"id", "a"}, {"name", "n"}, {"mimeType", "t"}, {"size", 12}}));
  const auto file = read_drive_file(json{{"id", "a"}, {"name", "n"}, {"mimeType", "t"}, {"parents", {"p", "q"}}});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->parent(), "p");
  EXPECT_FALSE(file->trashed);
}

}  // namespace
}  // namespace pemrik_sync::gdrive
