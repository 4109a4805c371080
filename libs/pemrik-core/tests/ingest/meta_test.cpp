/*
 * Checks how mis-encoded text is repaired, which array of an export holds its records, and how
 * Messenger conversations become Markdown documents. The first tests call the helpers directly
 * with small tables of input and result. The chat tests file into the drive folder that the
 * fixture supplies and read the written documents back. The last one files the same conversations
 * twice, once straight from the files and once from parsed and repaired JSON values, and requires
 * equal documents.
 */
#include "fixture.hpp"

#include "pemrik_core/filing/archive.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/meta.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>

namespace pemrik_core::testing {
namespace {

using namespace ingest::facebook;
using namespace ingest::threads;
using nlohmann::json;

// U+00C3 and U+00A9 each fit in one byte, and the bytes C3 A9 are UTF-8 for U+00E9, so the two
// characters become one letter. The repair is all or nothing: one character above U+00FF, or bytes
// that are no complete UTF-8, leaves the whole text as it was.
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

// Names are keys, so repairing one means moving its value to a new key. Numbers, nulls and nested
// objects have to come through unchanged.
TEST(MetaText, MemberNamesAreRepairedLikeValues) {
  auto value = json::parse(R"({"Caf\u00c3\u00a9": ["\u00c3\u00a9t\u00c3\u00a9", 1, null], "b": {"c": "ok"}})");
  fix_json(value);
  EXPECT_EQ(value, json::parse(R"({"Caf\u00e9": ["\u00e9t\u00e9", 1, null], "b": {"c": "ok"}})"));
}

// A named member that is an array wins even when it is empty, so the second table row with "other"
// gives 0 and not 3. A named member of another type is passed over, and the search goes on to the
// first array. Values without an array give no records instead of an error.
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
  // Documents show local times, so the zone is fixed for as long as the fixture lives; 1736069412
  // then reads as 09:30 on any machine.
  ScopedZone zone_{"UTC0"};

  // The messages one conversation of these values files, as its document shows them.
  std::string filed(const json& messages) {
    auto chats = Chats::load(drive(), "facebook personal me chats", "Messenger", true);
    EXPECT_TRUE(chats);
    // The export lies beside the drive root, not in it, so its files never mix with the filed
    // documents.
    const auto export_folder = root().parent_path() / "export";
    std::filesystem::create_directories(export_folder);
    write_file(export_folder / "note.txt", "x");
    auto archive = filing::archive::Archive::open(export_folder);
    EXPECT_TRUE(archive);
    // Media is built on the archive, which is declared first and therefore destroyed last. The
    // archive holds just the note, so an attachment named by a message is not found in it.
    Media media(*archive);
    filing::Report report;
    const std::vector<json> values{json{{"participants", json::array({"Ann"})}, {"messages", messages}}};
    auto written = write_meta_chat(drive(), media, *chats, path_of("/personal/facebook/me/messages"), "chat a_1", values, report);
    EXPECT_TRUE(written) << written.error().message();
    const auto file = root() / "personal/facebook/me/messages/Ann.md";
    // The document is named after the one participant. If no file was written the result is an
    // empty text, and the searches in the tests then fail with a readable message.
    return std::filesystem::exists(file) ? read_file(file) : std::string();
  }
};

TEST_F(MetaChats, TimesInSecondsOrMillisecondsAreTheSameInstant) {
  // 1736069412 seconds and 1736069412000 milliseconds both mean 09:30:12 UTC on 5 January 2025. A
  // value of 99999999999 under "timestamp" still counts as seconds, which puts it thousands of
  // years ahead. Zero and negative times drop the message, and so does a "timestamp_ms" written as
  // text, even with a good "timestamp" beside it.
  const auto text = filed(json::parse(R"([
      {"sender_name": "Ann", "timestamp_ms": 1736069412000, "content": "in milliseconds"},
      {"sender_name": "Ann", "timestamp": 1736069412, "content": "in seconds"},
      {"sender_name": "Ann", "timestamp": 99999999999, "content": "still seconds"},
      {"sender_name": "Ann", "timestamp": 0, "content": "zero"},
      {"sender_name": "Ann", "timestamp_ms": -5, "content": "negative"},
      {"sender_name": "Ann", "timestamp_ms": "1736069412000", "timestamp": 1736069412, "content": "text time"},
      {"sender_name": "Ann", "timestamp": 1736069412, "content": "in seconds"}])"));
  // Seven messages go in: three have no usable time, and the last repeats the second exactly and
  // is filed once, which leaves three.
  EXPECT_NE(text.find("messages: 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("## Sunday 5 January 2025\n\n- 09:30 \u00b7 **Ann**: in milliseconds\n- 09:30 \u00b7 **Ann**: in seconds\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("**Ann**: still seconds"), std::string::npos);
  for (const char* left_out : {"zero", "negative", "text time"}) EXPECT_EQ(text.find(left_out), std::string::npos) << left_out;
}

TEST_F(MetaChats, AnAttachmentNoticeGivesWayOnlyToWhatItAnnounces) {
  // The notice is replaced when the message carries the file it speaks of, and stays when there is
  // none, as it is then all that is known. A message with neither a sender nor visible text is not
  // counted.
  const auto text = filed(json::parse(R"([
      {"sender_name": "Ann", "timestamp": 1736069412, "content": "Ann sent an attachment.", "files": [{"uri": "gone/a.pdf"}]},
      {"sender_name": "Ann", "timestamp": 1736069413, "content": "Ann sent an attachment."},
      {"sender_name": "", "timestamp": 1736069414, "content": "  "}])"));
  EXPECT_NE(text.find("**Ann**: \U0001F4CE a.pdf (not in the export)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("**Ann**: Ann sent an attachment.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("messages: 2\n"), std::string::npos) << text;
}


// The importer reads conversation files straight from the parsed text; what it files must be
// what the same files give as values of the JSON library.
TEST_F(MetaChats, ConversationFilesGiveWhatTheirJsonValuesGive) {
  // The text stops inside the title, and each case that uses it adds its own digit and the closing
  // quote. The number 7 and the empty name in the list are participants without a usable name.
  const std::string head = R"({"participants": [{"name": "Ann"}, "Bo", 7, {"name": ""}], "title": "T)";
  // The last case is an ordinary literal because a raw string would keep the escape as four
  // characters instead of producing the byte FF.
  const std::string cases[] = {
      // a repeated member: the later value counts, for the file, the message and its parts
      head + R"(1", "messages": "none", "messages": [{"sender_name": "X", "sender_name": "Ann", "timestamp_ms": 1,
          "timestamp_ms": 1736069412000, "content": "first", "content": "second",
          "share": {"link": "https://a.example", "link": "https://b.example", "share_text": "B"}}]})",
      // a content that is no string hides the text; the other spellings of sender and text
      head + R"(2", "messages": [{"sender_name": "Ann", "timestamp": 1736069412, "content": 5, "text": "hidden"},
          {"senderName": "Bo", "timestamp": 1736069413, "text": "shown"},
          {"sender_name": 3, "timestamp": 1736069414, "text": "from someone"}, 12, null]})",
      // times that are no integer of 64 signed bits, and a negative zero (an integer to the library)
      head + R"(3", "messages": [{"sender_name": "Ann", "timestamp": 1736069412.0, "content": "double"},
          {"sender_name": "Ann", "timestamp": 18446744073709551615, "content": "too large"},
          {"sender_name": "Ann", "timestamp_ms": -0, "timestamp": 1736069412, "content": "minus zero"},
          {"sender_name": "Ann", "timestamp": 1736069415, "content": "kept",
           "photos": [{"uri": "p/a.jpg", "creation_timestamp": -0}]}]})",
      // mis-encoded letters everywhere, beside an emoji and a correct letter
      R"({"participants": [{"name": "Ren\u00c3\u00a9e"}], "title": "Caf\u00c3\u00a9", "messages": [
          {"sender_name": "Ren\u00c3\u00a9e", "timestamp": 1736069412, "content": "\u00c3\u00a9t\u00c3\u00a9 \ud83d\ude00"},
          {"sender_name": "Ren\u00c3\u00a9e", "timestamp": 1736069413, "content": "d\u00e9j\u00e0 \u00f0\u009f\u0098\u0080"}]})",
      // attachments of every kind, a sticker, a share's owner; a title that is no string
      R"({"participants": ["Ann"], "title": 4, "threadName": "Named", "messages": [
          {"sender_name": "Ann", "timestamp": 1736069412, "content": "Ann sent an attachment.",
           "videos": [{"uri": "v/a.mp4"}, {"no_uri": 1}, "x"], "gifs": "no", "sticker": {"uri": "s/x.png"},
           "share": {"link": "https://c.example", "original_content_owner": "cee"}}]})",
      // no "messages" array: the first array member by name; a byte-order mark; a bad byte
      "\xEF\xBB\xBF" + head + R"(6", "b_list": [{"sender_name": "Ann", "timestamp": 1736069412, "content": "b"}],
          "a_list": [{"sender_name": "Ann", "timestamp": 1736069412, "content": "a"}]})",
      head + "7\", \"messages\": [{\"sender_name\": \"Ann\", \"timestamp\": 1736069412, \"content\": \"bad \xFF byte\"}]}",
  };
  const auto export_folder = root().parent_path() / "chat-export";
  // Every case gets a conversation folder of its own, numbered by its index, and the second pass
  // below finds it again by the same number.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    write_file(export_folder / fmt::format("messages/inbox/c{}/message_1.json", i), cases[i]);
  auto archive = filing::archive::Archive::open(export_folder);
  ASSERT_TRUE(archive);
  Media media(*archive);
  filing::Report report;

  auto straight = Chats::load(drive(), "straight chats", "Messenger", true);
  ASSERT_TRUE(straight);
  auto imported = import_meta_chats(drive(), *archive, media, *straight, path_of("/personal/straight"), report);
  ASSERT_TRUE(imported) << imported.error().message();
  // The second pass has its own chats name and target folder, so its documents can be compared
  // with those of the first by relative path.
  auto valued = Chats::load(drive(), "valued chats", "Messenger", true);
  ASSERT_TRUE(valued);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto value = archive->read_json(fmt::format("messages/inbox/c{}/message_1.json", i));
    ASSERT_TRUE(value) << i;
    // The values must be repaired here, before they are filed, because the expected documents hold
    // repaired names and texts.
    fix_json(*value);
    auto written = write_meta_chat(drive(), media, *valued, path_of("/personal/valued"),
                                   fmt::format("chat c{}", i), {*value}, report);
    ASSERT_TRUE(written) << written.error().message();
  }
  // Both passes share this report, so a warning from either one fails the test.
  EXPECT_TRUE(report.warnings.empty());

  // Maps each document's path below the folder to its bytes. Comparing two such maps catches
  // missing, extra and renamed files as well as changed text, and the order in which the directory
  // is walked does not matter.
  const auto documents = [&](const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root() / "personal" / folder))
      if (entry.is_regular_file())
        out[entry.path().lexically_relative(root() / "personal" / folder).string()] = read_file(entry.path());
    return out;
  };
  const auto expected = documents("valued");
  // One document per case shows that no two conversations were merged and none was dropped.
  EXPECT_EQ(expected.size(), std::size(cases));
  EXPECT_EQ(documents("straight"), expected);
  // Equality alone would also hold if both ways lost the same content, so these texts must turn up
  // in some document. "a" comes from "a_list", which sorts before "b_list" although it is written
  // later. The mis-encoded text beside the emoji stays unrepaired, as does the one with a correct
  // letter.
  for (const char* shown : {"**Ann**: second", "https://b.example", "**Bo**: shown", "**Someone**: from someone", "kept",
                            "\u00c3\u00a9t\u00c3\u00a9 \U0001F600", "d\u00e9j\u00e0",
                            "Caf\u00e9", "Ren\u00e9e", "from @cee", "**Ann**: a", "bad \uFFFD byte"}) {
    const bool found = std::any_of(expected.begin(), expected.end(),
                                   [&](const auto& file) { return file.second.find(shown) != std::string::npos; });
    EXPECT_TRUE(found) << shown;
  }
}

}  // namespace
}  // namespace pemrik_core::testing
