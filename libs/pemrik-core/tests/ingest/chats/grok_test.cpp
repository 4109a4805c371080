/*
 * Files Grok conversations into a temporary drive and checks the document, its path and the saved
 * state. The fixture's file method loads the state, calls file_conversation and saves what
 * changed, so two calls in a row act like two separate imports. The last test needs no drive and
 * looks at titles and fingerprints alone.
 */
#include "ingest/fixture.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/chats/grok.hpp"

namespace pemrik_core::testing {
namespace {

using namespace ingest::chats::grok;
using filing::Report;

class Conversations : public DriveTest {
protected:
  // In this notation the sign is turned round: "XYZ-2" is two hours ahead of UTC. The expected
  // dates and folders below depend on it.
  ScopedZone zone_{"XYZ-2"};
  VPath folder_ = path_of("/persona/Grok/me");

  Status file(const Conversation& conversation, filing::Report& report) {
    auto loaded = state::SourceState::load(drive(), "grok\x1fme");
    EXPECT_TRUE(loaded);
    // The copy is taken before filing because file_conversation changes the loaded state;
    // comparing the two tells whether anything needs saving.
    const auto items = loaded->items;
    auto done = file_conversation(drive(), folder_, "Grok", conversation, *loaded, "grok\x1fme", report);
    // As an importer does: the state is saved when this run recorded something.
    if (loaded->items != items) {
      EXPECT_TRUE(loaded->save(drive(), "grok\x1fme"));
    }
    return done;
  }
};

// The last turn has no time and only whitespace as text. It still counts as a message and is
// written as a bare speaker line. As updated is empty, the last dated turn, at 23:31, takes its
// place.
Conversation trip() {
  return Conversation{.id = "c1",
                      .title = "Trip to Rome",
                      .created = utc(2024, 12, 31, 23, 30),
                      .updated = std::nullopt,
                      .turns = {{"You", utc(2024, 12, 31, 23, 30), " Where should I eat? "},
                                {"Grok", utc(2024, 12, 31, 23, 31), "Try Trastevere."},
                                {"You", std::nullopt, "  \n "}}};
}

TEST_F(Conversations, DocumentIsPlacedByLocalDateAndHasItsExactForm) {
  filing::Report report;
  ASSERT_TRUE(file(trip(), report));
  EXPECT_EQ(report.added, 1u);
  // 23:30 UTC on New Year's Eve is already 2025 two hours east.
  EXPECT_EQ(read_file(root() / "persona/Grok/me/2025/01/01 Trip to Rome.md"),
            "---\nservice: \"Grok\"\ntitle: \"Trip to Rome\"\ncreated: \"2025-01-01T01:30:00+02:00\"\n"
            "updated: \"2025-01-01T01:31:00+02:00\"\nmessages: 3\nconversation_id: \"c1\"\n---\n\n# Trip to Rome\n\n"
            "**You** \u00b7 2025-01-01 01:30\n\nWhere should I eat?\n\n**Grok** \u00b7 2025-01-01 01:31\n\n"
            "Try Trastevere.\n\n**You**\n");
  // The file's own modification time is that of the last dated turn, not of the import.
  EXPECT_EQ(mtime_of(root() / "persona/Grok/me/2025/01/01 Trip to Rome.md"),
            utc(2024, 12, 31, 23, 31).time_since_epoch().count());
}

TEST_F(Conversations, UnchangedConversationsAreNotWrittenAgain) {
  filing::Report first;
  ASSERT_TRUE(file(trip(), first));
  const auto before = snapshot(root());
  filing::Report second;
  // The second call loads the state that the first one saved and finds the conversation there with
  // the same version.
  ASSERT_TRUE(file(trip(), second));
  EXPECT_EQ(second.unchanged, 1u);
  EXPECT_EQ(second.added + second.updated, 0u);
  EXPECT_EQ(snapshot(root()), before);
}

TEST_F(Conversations, AChangedConversationKeepsItsFile) {
  filing::Report report;
  ASSERT_TRUE(file(trip(), report));
  // The id stays "c1", which ties the longer conversation to its file. The new title changes the
  // heading and the front matter but not the file name, so the path from the first import still
  // holds.
  auto longer = trip();
  longer.title = "Rome food";
  longer.turns.push_back({"Grok", utc(2025, 1, 1, 8), "Also Testaccio."});
  ASSERT_TRUE(file(longer, report));
  EXPECT_EQ(report.updated, 1u);
  const auto text = read_file(root() / "persona/Grok/me/2025/01/01 Trip to Rome.md");
  EXPECT_NE(text.find("# Rome food\n"), std::string::npos);
  EXPECT_NE(text.find("title: \"Rome food\"\n"), std::string::npos);
  EXPECT_NE(text.find("Also Testaccio."), std::string::npos);
  auto state = state::SourceState::load(drive(), "grok\x1fme");
  // The stored version is the fingerprint of what was filed last, the value that the next import
  // is measured against.
  EXPECT_EQ(state->items.at("c1").version, fingerprint(longer));
}

TEST_F(Conversations, UndatedAndSameDayTitles) {
  filing::Report report;
  // No created time and no turns: the document goes to "undated", and its front matter has no
  // created line.
  ASSERT_TRUE(file(Conversation{.id = "u", .title = "Notes"}, report));
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/Grok/me/undated/Notes.md"));
  EXPECT_EQ(read_file(root() / "persona/Grok/me/undated/Notes.md").find("created"), std::string::npos);
  auto twin = trip();
  // Same title and day but another id, so this is a different conversation. It gets a "(2)" file
  // instead of replacing the first.
  twin.id = "c2";
  ASSERT_TRUE(file(trip(), report));
  ASSERT_TRUE(file(twin, report));
  EXPECT_TRUE(std::filesystem::exists(root() / "persona/Grok/me/2025/01/01 Trip to Rome (2).md"));
}

TEST(ConversationTitles, DefaultsAndFingerprints) {
  EXPECT_EQ(title_or_default(std::nullopt), "Untitled conversation");
  EXPECT_EQ(title_or_default(" \n\t "), "Untitled conversation");
  EXPECT_EQ(title_or_default("  a \n  b "), "a b");
  auto a = trip();
  auto b = trip();
  // The updated time is not part of the fingerprint, so a new date alone does not make a
  // conversation count as changed.
  b.updated = utc(2030, 1, 1);
  EXPECT_EQ(fingerprint(a), fingerprint(b));
  // Who speaks is part of it, even when the words stay the same.
  b.turns[1].speaker = "Assistant";
  EXPECT_NE(fingerprint(a), fingerprint(b));
}

}  // namespace
}  // namespace pemrik_core::testing
