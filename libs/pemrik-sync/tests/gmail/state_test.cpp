/*
 * Pins the saved state of a Gmail copy: how filed and removed messages change it, the exact text
 * it is written as, and what is accepted when it is read back. An id in `fetched` has been dealt
 * with, and one in `paths` also has a copy, so an id may stand in `fetched` alone. The first tests
 * work on values in memory; the last goes through load_gmail_state and a file on the test drive.
 */
#include "pemrik_sync/gmail/state.hpp"

#include "../sync_fixture.hpp"

#include "pemrik_sync/state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::gmail {
namespace {

TEST(GmailState, NoteFiledSetsPathsAndAlwaysMarksFetched) {
  GmailState state;
  // `a` comes twice and keeps the later path. `b` has no path and is still marked, which keeps
  // fetch_list from asking for it again.
  state.note_filed({{"a", "/personal/gmail/ann/2024/05/07 one"}, {"b", std::nullopt}, {"a", "/later"}});
  EXPECT_EQ(state.paths, (std::map<std::string, std::string>{{"a", "/later"}}));
  EXPECT_EQ(state.fetched, (std::set<std::string>{"a", "b"}));
}

TEST(GmailState, ForgetDropsOnlyTheIdsOfRemovedPaths) {
  GmailState state;
  state.paths = {{"a", "/p/a"}, {"b", "/p/b"}};
  state.fetched = {"a", "b", "c"};
  // Removal goes by path but drops the id from both members, so a later full listing can fetch the
  // message again. `c` was fetched without a path and must stay; a path that no id holds is passed
  // over.
  state.forget({"/p/a", "/p/nobody"});
  EXPECT_EQ(state.paths, (std::map<std::string, std::string>{{"b", "/p/b"}}));
  EXPECT_EQ(state.fetched, (std::set<std::string>{"b", "c"}));
  state.forget({});
  EXPECT_EQ(state.fetched.size(), 2u);
}

TEST(GmailState, TextHasTheFixedOrderAndReadsBack) {
  GmailState state;
  state.history_id = "42";
  state.fetched = {"b", "a"};
  state.retry = {"c"};
  state.paths = {{"b", "/x"}, {"a", "/y"}};
  state.recent_only = true;
  const std::string text = to_text(state);
  // Sets and maps come out sorted, so the ids given as b, a are written a, b and equal states give
  // equal bytes. The end-to-end test of a second run compares those bytes.
  EXPECT_EQ(text,
            R"({"history_id":"42","fetched":["a","b"],"retry":["c"],"paths":{"a":"/y","b":"/x"},"recent_only":true})");
  EXPECT_EQ(nlohmann::json::parse(text).get<GmailState>(), state);
  EXPECT_EQ(to_text(GmailState{}), R"({"history_id":null,"fetched":[],"retry":[],"paths":{},"recent_only":false})");
}

// The text is written without the JSON library while every text is well-formed UTF-8, and
// by it otherwise: either way it is what the library writes, bad bytes mended.
TEST(GmailState, TheTextIsWhatTheJsonLibraryWrites) {
  // The texts cover plain ASCII, characters that JSON must escape, UTF-8 sequences of two, three
  // and four bytes, and bytes that are not UTF-8.
  for (const std::string odd : {std::string("plain"), std::string("quote \" back \\ tab \t nl \n \x01 \x1f \x7f"),
                                std::string("caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x93\xa7"), std::string("bad \xff\xc3 end")}) {
    GmailState state;
    state.history_id = odd;
    state.fetched = {"a", odd};
    state.retry = {odd};
    state.paths = {{odd, "/p/" + odd}, {"b", "/p/b"}};
    // An ordered_json object keeps its members as they were inserted, where plain json would sort
    // them by name, so the assignments below must follow the order of the written text.
    nlohmann::ordered_json expected = nlohmann::ordered_json::object();
    expected["history_id"] = odd;
    expected["fetched"] = state.fetched;
    expected["retry"] = state.retry;
    expected["paths"] = nlohmann::ordered_json::object();
    for (const auto& [id, path] : state.paths) expected["paths"][id] = path;
    expected["recent_only"] = false;
    // The replace handler puts U+FFFD where bytes are not UTF-8; the library's default handler
    // would throw on the last text.
    EXPECT_EQ(to_text(state), expected.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) << odd;
  }
}

TEST(GmailState, ReadingTakesDefaultsAndRefusesWrongTypes) {
  EXPECT_EQ(nlohmann::json::parse("{}").get<GmailState>(), GmailState{});
  // The repeated id folds into the set, and the unknown member is ignored.
  const auto repeated = nlohmann::json::parse(R"({"fetched":["a","a"],"unknown":1})").get<GmailState>();
  EXPECT_EQ(repeated.fetched, std::set<std::string>{"a"});
  // A missing member takes its default, but null is not the same as missing: `fetched` given as
  // null throws like any wrong type.
  for (std::string_view text : {R"({"fetched":null})", R"({"history_id":5})", R"({"paths":{"a":1}})",
                                R"({"recent_only":"yes"})", R"({"retry":"a"})", "[]"}) {
    EXPECT_THROW((void)nlohmann::json::parse(text).get<GmailState>(), nlohmann::json::exception) << text;
  }
}

class GmailStateFile : public testing::SyncDriveTest {};

TEST_F(GmailStateFile, ADamagedFileFailsWithItsSentenceAndIsLeftAsItIs) {
  const std::string key = state_key("personal", "ann");
  EXPECT_EQ(key, "sync gmail personal ann");
  const auto file = state::state_file(drive(), key);
  std::filesystem::create_directories(file.parent_path());
  testing::write_file(file, R"({"fetched":null})");
  auto loaded = load_gmail_state(drive(), key);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().message().starts_with("sync state ")) << loaded.error().message();
  EXPECT_NE(loaded.error().message().find("is damaged"), std::string::npos) << loaded.error().message();
  EXPECT_EQ(testing::read_file(file), R"({"fetched":null})");

  // One of the record's own members given twice is damage; a key repeated inside `paths`
  // keeps its later value.
  testing::write_file(file, R"({"fetched":["a"],"retry":[],"fetched":["b"]})");
  auto repeated = load_gmail_state(drive(), key);
  ASSERT_FALSE(repeated);
  EXPECT_NE(repeated.error().message().find("duplicate field `fetched`"), std::string::npos)
      << repeated.error().message();
  // `unknown` comes twice as well: repeating a member that the record does not have is no damage.
  testing::write_file(file, R"({"paths":{"a":"/old","a":"/new"},"unknown":1,"unknown":2})");
  auto later = load_gmail_state(drive(), key);
  ASSERT_TRUE(later) << later.error().message();
  EXPECT_EQ(later->paths, (std::map<std::string, std::string>{{"a", "/new"}}));
}

}  // namespace
}  // namespace pemrik_sync::gmail
