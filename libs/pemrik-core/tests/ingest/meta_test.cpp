#include "fixture.hpp"

#include "pemrik_core/ingest/archive.hpp"
#include "pemrik_core/ingest/meta.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::testing {
namespace {

using namespace ingest::facebook;
using nlohmann::json;

TEST(MetaText, MisEncodedLettersAreRepairedAndEverythingElseStays) {
  const std::pair<std::string, std::string> cases[] = {
      {"Caf\u00c3\u00a9", "Caf\u00e9"},
      {"\u00f0\u009f\u0098\u0080 hi", "\U0001F600 hi"},
      {"Caf\u00e9", "Caf\u00e9"},  // a correct Latin-1 letter is no UTF-8 byte sequence
      {"Caf\u00c3\u00a9 \U0001F600", "Caf\u00c3\u00a9 \U0001F600"},  // already above U+00FF
      {"plain", "plain"},
      {"", ""},
      {"\u00c3", "\u00c3"},  // a sequence cut short
  };
  for (const auto& [text, fixed] : cases) EXPECT_EQ(fix_text(text), fixed) << text;
}

TEST(MetaText, MemberNamesAreRepairedLikeValues) {
  auto value = json::parse(R"({"Caf\u00c3\u00a9": ["\u00c3\u00a9t\u00c3\u00a9", 1, null], "b": {"c": "ok"}})");
  fix_json(value);
  EXPECT_EQ(value, json::parse(R"({"Caf\u00e9": ["\u00e9t\u00e9", 1, null], "b": {"c": "ok"}})"));
}

TEST(MetaRecords, ComeFromTheArrayTheNamedMemberOrTheFirstArrayMember) {
  const std::pair<std::string, std::size_t> cases[] = {
      {R"([{"a": 1}, {"a": 2}])", 2},
      {R"({"status_updates": [{"a": 1}], "other": [1, 2, 3]})", 1},
      {R"({"status_updates": [], "other": [1, 2, 3]})", 0},
      {R"({"status_updates": "no", "b": [1, 2]})", 2},
      {R"({"a": {}, "b": [1, 2, 3], "c": [1]})", 3},
      {R"({"a": 1})", 0},
      {R"("text")", 0},
  };
  for (const auto& [text, size] : cases) EXPECT_EQ(records(json::parse(text), {"status_updates"}).size(), size) << text;
}

class MetaChats : public DriveTest {
protected:
  ScopedZone zone_{"UTC0"};

  // The messages one conversation of these values files, as its document shows them.
  std::string filed(const json& messages) {
    auto chats = Chats::load(drive(), "facebook personal me chats", "Messenger", true);
    EXPECT_TRUE(chats);
    const auto export_folder = root().parent_path() / "export";
    std::filesystem::create_directories(export_folder);
    write_file(export_folder / "note.txt", "x");
    auto archive = ingest::archive::Archive::open(export_folder);
    EXPECT_TRUE(archive);
    Media media(*archive);
    ingest::Report report;
    const std::vector<json> values{json{{"participants", json::array({"Ann"})}, {"messages", messages}}};
    auto written = write_meta_chat(drive(), media, *chats, path_of("/personal/facebook/me/messages"), "chat a_1", values, report);
    EXPECT_TRUE(written) << written.error().message();
    const auto file = root() / "personal/facebook/me/messages/Ann.md";
    return std::filesystem::exists(file) ? read_file(file) : std::string();
  }
};

TEST_F(MetaChats, TimesInSecondsOrMillisecondsAreTheSameInstant) {
  const auto text = filed(json::parse(R"([
      {"sender_name": "Ann", "timestamp_ms": 1736069412000, "content": "in milliseconds"},
      {"sender_name": "Ann", "timestamp": 1736069412, "content": "in seconds"},
      {"sender_name": "Ann", "timestamp": 99999999999, "content": "still seconds"},
      {"sender_name": "Ann", "timestamp": 0, "content": "zero"},
      {"sender_name": "Ann", "timestamp_ms": -5, "content": "negative"},
      {"sender_name": "Ann", "timestamp_ms": "1736069412000", "timestamp": 1736069412, "content": "text time"},
      {"sender_name": "Ann", "timestamp": 1736069412, "content": "in seconds"}])"));
  EXPECT_NE(text.find("messages: 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("## Sunday 5 January 2025\n\n- 09:30 \u00b7 **Ann**: in milliseconds\n- 09:30 \u00b7 **Ann**: in seconds\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("**Ann**: still seconds"), std::string::npos);
  for (const char* left_out : {"zero", "negative", "text time"}) EXPECT_EQ(text.find(left_out), std::string::npos) << left_out;
}

TEST_F(MetaChats, AnAttachmentNoticeGivesWayOnlyToWhatItAnnounces) {
  const auto text = filed(json::parse(R"([
      {"sender_name": "Ann", "timestamp": 1736069412, "content": "Ann sent an attachment.", "files": [{"uri": "gone/a.pdf"}]},
      {"sender_name": "Ann", "timestamp": 1736069413, "content": "Ann sent an attachment."},
      {"sender_name": "", "timestamp": 1736069414, "content": "  "}])"));
  EXPECT_NE(text.find("**Ann**: \U0001F4CE a.pdf (not in the export)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("**Ann**: Ann sent an attachment.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("messages: 2\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace pemrik_core::testing
