/*
 * Checks the helpers that prepare tool calls and name accounts: search terms become query strings,
 * titles are shortened, a tool is picked from a list, and a token answer yields a workspace whose
 * id and label then shape the account name. All of them are called directly with literal values.
 */
#include "pemrik_sync/live/mcp/calls.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_sync::live::mcp {
namespace {

using nlohmann::json;
using pemrik_core::live::Terms;

TEST(McpCalls, QueriesFromTerms) {
  const Terms any{Terms::Form::Any, {"a", "b", "c", "d", "e", "f"}};
  // Any gives one query per word and stops at four, so "e" and "f" are dropped.
  EXPECT_EQ(queries(any, false), (std::vector<std::string>{"a", "b", "c", "d"}));
  const Terms all{Terms::Form::All, {"exact phrase", "x"}};
  EXPECT_EQ(queries(all, true), (std::vector<std::string>{"\"exact phrase\" x"}));
  EXPECT_EQ(queries(all, false), (std::vector<std::string>{"exact phrase x"}));
  // Empty terms differ by form: All still gives one empty query, Any gives none.
  EXPECT_EQ(queries(Terms{Terms::Form::All, {}}, true), (std::vector<std::string>{""}));
  EXPECT_TRUE(queries(Terms{Terms::Form::Any, {}}, true).empty());
}

TEST(McpCalls, ShortenCountsCharactersAndDropsTrailingBlanks) {
  // The first nine characters are "Roadmap" and two blanks, which are then trimmed.
  EXPECT_EQ(shorten("Roadmap  2025", 9), "Roadmap");
  EXPECT_EQ(shorten("\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xAB", 2), "\xC3\xA9\xC3\xA8");
  EXPECT_EQ(shorten("short", 80), "short");
}

TEST(McpCalls, PickPrefersTheOrderOfTheNames) {
  const std::vector<Tool> tools{{"a", {}}, {"b", {}}, {"x-search", {}}};
  EXPECT_EQ(pick(tools, {"b", "a"}, {})->name, "b");
  // The predicate is the fallback when no listed name matches.
  EXPECT_EQ(pick(tools, {"z"}, [](std::string_view n) { return n.find("search") != std::string_view::npos; })->name,
            "x-search");
  EXPECT_FALSE(pick(tools, {"z"}, [](std::string_view) { return false; }));
}

TEST(McpCalls, WorkspaceOfTokenAnswers) {
  // A blank domain is no use as a label, so the id stands in.
  const auto slack = workspace_of(true, json::parse(R"({"team":{"id":"T1","domain":"  "}})"));
  EXPECT_EQ(slack.id, "T1");
  EXPECT_EQ(slack.label, "T1");
  const auto string_team = workspace_of(true, json::parse(R"({"team":"T1"})"));
  EXPECT_FALSE(string_team.id);
  EXPECT_FALSE(string_team.label);
  const auto notion = workspace_of(false, json::parse(R"({"workspace_id":"W1","workspace_name":"Acme"})"));
  EXPECT_EQ(notion.id, "W1");
  EXPECT_EQ(notion.label, "Acme");
}

TEST(McpCalls, AccountNameRenewsAWorkspaceOrFindsAFreeName) {
  const std::vector<Taken> taken{{"ADA", "W0"}, {"ada (Acme)", std::nullopt}};
  // "ada (Acme)" is taken, so the workspace id is added; once that is taken too, a number follows.
  EXPECT_EQ(account_name("ada", "Acme", "W1", taken), "ada (Acme, W1)");
  auto more = taken;
  more.push_back({"ada (Acme, W1)", std::nullopt});
  EXPECT_EQ(account_name("ada", "Acme", "W1", more), "ada (Acme, W1) 2");
  // An entry with the same workspace id is reused under its existing name, whatever that is.
  more.push_back({"Old name", "W1"});
  EXPECT_EQ(account_name("ada", "Acme", "W1", more), "Old name");
  EXPECT_EQ(account_name("a/b", std::nullopt, std::nullopt, {}), "a b");
}

}  // namespace
}  // namespace pemrik_sync::live::mcp
