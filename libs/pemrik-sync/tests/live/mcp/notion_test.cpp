/*
 * Checks how Notion pages turn into files: the names and ids they go by, what a source answers to
 * search, read and list, how many pages it remembers, and what a grep prints when the server
 * fails. The name helpers are called directly, while the source talks through a session to a
 * loopback FakeMcp whose tool results are lambdas. Pages met by a search or a read are remembered
 * and appear in later listings, so the order of calls inside a test matters. The grep test goes
 * through process-wide mounts and a cache, which have to be reset around it.
 */
#include "pemrik_sync/live/mcp/notion.hpp"

#include "live/mcp/fake_mcp.hpp"
#include "sync_fixture.hpp"

#include "pemrik_core/live/cache.hpp"
#include "pemrik_core/live/mounts.hpp"
#include "pemrik_core/render/grep.hpp"
#include "pemrik_core/search/search.hpp"
#include "pemrik_core_testing/memory_source.hpp"

#include <gtest/gtest.h>

namespace pemrik_sync::live::mcp::notion {
namespace {

using nlohmann::json;
using pemrik_core::live::LiveQuery;
using pemrik_core::live::Names;
using pemrik_core::live::Terms;

// The form every accepted id is brought to: 32 lower-case hex digits without dashes. Capitals and
// dashed ids in the cases below must compare equal to it.
const std::string kId = "0123456789abcdef0123456789abcdef";

TEST(NotionNames, PageIds) {
  EXPECT_EQ(page_id_of("Roadmap 0123456789ABCDEF0123456789abcdef.md"), kId);
  // Both the ".md" ending and the full 32 digits are required: this name lacks the ending, the
  // next one has 31 digits.
  EXPECT_FALSE(page_id_of("Roadmap 0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(page_id_of("Roadmap 0123456789abcdef0123456789abcde.md"));
  EXPECT_EQ(page_id("01234567-89ab-cdef-0123-456789abcdef"), kId);
  EXPECT_EQ(page_id("https://www.notion.so/acme/Cafe-Roadmap-" + kId + "?pvs=4"), kId);
  // "Deadbeef" consists of hex digits too, so with the dash ignored 40 digits stand in a row. The
  // id has to be the last 32 of them, not the first.
  EXPECT_EQ(page_id("https://www.notion.so/Deadbeef-" + kId), kId);
  EXPECT_FALSE(page_id("no id here"));
}

TEST(NotionNames, FileNamesCutTitlesAt80Characters) {
  // The cut applies to the title alone, never to the id: 80 characters, a space, 32 digits and
  // ".md" make 116. Cutting the whole name instead would lose the id that reading the file depends
  // on.
  EXPECT_EQ(file_name(Found{kId, std::string(100, 'x'), {}, {}}), std::string(80, 'x') + " " + kId + ".md");
  EXPECT_EQ(file_name(Found{kId, "   ", {}, {}}), "Untitled " + kId + ".md");
  // The slash and the colon become blanks, and the two blanks after "b" shrink to one.
  EXPECT_EQ(file_name(Found{kId, "a/b: c", {}, {}}), "a b c " + kId + ".md");
}

TEST(NotionNames, FoundPagesAndPersons) {
  // One of the three results survives. The first has a valid id but is a user, the third has
  // neither id nor url, and the second gets its id from the end of its url.
  const auto pages = found_pages(json::parse(R"({"results":[{"object":"user","id":")" + kId + R"("},
      {"url":"https://www.notion.so/Plan-)" + kId +
                                             R"(","title":"Plan","timestamp":"2025-01-02T03:04:05Z"},
      {"title":"nothing"}]})"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], (Found{kId, "Plan", "https://www.notion.so/Plan-" + kId, "2025-01-02T03:04:05Z"}));
  // The bot comes first in the list and is passed over. In the next check an email without a name
  // fills both fields.
  EXPECT_EQ(person(json::parse(R"({"results":[{"type":"bot","name":"Helper"},{"type":"person","name":"Ada"}]})")),
            (Person{"Ada", std::nullopt}));
  EXPECT_EQ(person(json::parse(R"({"email":"ada@example.com"})")), (Person{"ada@example.com", "ada@example.com"}));
  EXPECT_FALSE(person(json::parse(R"({"name":"Helper","type":"bot"})")));
}

// A source wired to a fake server with one search tool and one fetch tool. The fake is declared
// before the source because the source's initializer already asks it for its url.
class NotionLive : public ::testing::Test {
protected:
  void SetUp() override {
    fake.tools = json::parse(R"([{"name":"notion-search","inputSchema":{"properties":{"query":{},"page_size":{}}}},
                                 {"name":"notion-fetch"}])");
    // Answers the same three pages whatever the query or page_size, so keeping to a limit is left
    // to the source. The ids are 31 zeros and one digit, which gives the 32 digits a page id
    // needs.
    fake.results["notion-search"] = [this](const json& arguments) {
      asked.push_back(arguments);
      json results = json::array();
      for (int i = 0; i < 3; ++i)
        results.push_back({{"id", std::string(31, '0') + std::to_string(i)}, {"title", "Page " + std::to_string(i)}});
      // The results travel as JSON text inside a text part, so the source has to parse twice: the
      // answer, then the text in it.
      return json{{"content", {{{"type", "text"}, {"text", json{{"results", results}}.dump()}}}}};
    };
    fake.results["notion-fetch"] = [](const json& arguments) {
      const json page{{"title", "Roadmap"}, {"text", "Goals for 2025"}, {"timestamp", "2025-02-01T00:00:00Z"}};
      EXPECT_EQ(arguments, (json{{"id", kId}}));
      return json{{"content", {{{"type", "text"}, {"text", page.dump()}}}}};
    };
  }

  testing::FakeMcp fake;
  std::vector<json> asked;
  // "access-1" is the token the fake accepts at first, and an expiry of 0 causes no refresh, so
  // these tests never reach "/token".
  NotionSource source{
      "Ada", std::make_shared<Mcp>(pemrik_core::net::Client(), fake.url(), "Notion",
                                   client::Tokens{fake.url(), fake.url("/token"), "c", {}, "access-1", {}, 0, {}},
                                   std::nullopt)};
};

TEST_F(NotionLive, TheFolderStartsWithItsExplanation) {
  EXPECT_EQ(about_text().size(), 359u);
  auto listed = source.list({});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The listed size must equal the length of the text in bytes; a change to the text has to change
  // both numbers here.
  EXPECT_EQ((*listed)[0], pemrik_core::live::LiveEntry::file("About this folder.md", 359));
  EXPECT_EQ(source.read({"About this folder.md"})->text, about_text());
  EXPECT_TRUE(source.list({"About this folder.md"}).error().is<pemrik_core::error::NotAFolder>());
  EXPECT_EQ(source.read({"nothing.md"}).error().message(), "not found: nothing.md");
  // None of the calls above may need the server. Even "nothing.md" is refused locally, since its
  // name holds no page id.
  EXPECT_TRUE(fake.received().empty());
}

TEST_F(NotionLive, SearchKeepsTheLimitButAsksEveryQuery) {
  // Any of two words becomes two searches. The first alone returns three pages and fills the limit
  // of 2, yet "goal" is still asked.
  LiveQuery query{Terms{Terms::Form::Any, {"plan", "goal"}}, {}, 2};
  auto hits = source.search(query);
  ASSERT_TRUE(hits) << hits.error().message();
  ASSERT_EQ(hits->size(), 2u);
  EXPECT_EQ((*hits)[0].path, Names{"Page 0 " + std::string(31, '0') + "0.md"});
  EXPECT_EQ(asked,
            (std::vector<json>{json{{"query", "plan"}, {"page_size", 2}}, json{{"query", "goal"}, {"page_size", 2}}}));
  // Three entries are the explanation and two hits. "Page 2" came back from the server too, but
  // was cut by the limit and so isn't remembered.
  EXPECT_EQ(source.list({})->size(), 3u) << "only the two hits are remembered";
  LiveQuery none{Terms{Terms::Form::All, {"x"}}, {}, 0};
  EXPECT_EQ(source.search(none)->size(), 1u) << "a limit of 0 keeps one hit";
  // The limit of 0 is raised to 1 in the request as well.
  EXPECT_EQ(asked.back()["page_size"], 1);
}

TEST_F(NotionLive, ReadingAPageNeverFoundAddsItsTitleAndListsIt) {
  const std::string name = "Roadmap " + kId + ".md";
  auto doc = source.read({name});
  ASSERT_TRUE(doc) << doc.error().message();
  // The title is put above the text as a heading, because the fetched text doesn't contain it.
  EXPECT_EQ(doc->text, "# Roadmap\n\nGoals for 2025");
  // The fetched page carries no url, so the link is built from the id alone.
  EXPECT_EQ(doc->link, "https://www.notion.so/" + kId);
  EXPECT_EQ(doc->modified, "2025-02-01T00:00:00Z");
  EXPECT_EQ(doc->fields.at("title"), "\"Roadmap\"");
  // No search has run, so the second entry can come only from the read. Its size stays open, while
  // its time is the one the page gave.
  auto listed = source.list({});
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1], pemrik_core::live::LiveEntry::file(name, std::nullopt, "2025-02-01T00:00:00Z"));
  EXPECT_EQ(source.stat({name})->modified, "2025-02-01T00:00:00Z");
}

TEST_F(NotionLive, AFlaggedResultIsTheServersSentence) {
  fake.results["notion-fetch"] = [](const json&) {
    return json::parse(R"({"content":[{"type":"text","text":"object_not_found"}],"isError":true})");
  };
  EXPECT_EQ(source.read({"Roadmap " + kId + ".md"}).error().message(), "Notion said: object_not_found");
}

TEST(NotionMemory, KeepsAtMost500Pages) {
  // No session is needed here: remembering and looking up pages don't touch the server.
  NotionSource source("Ada", nullptr);
  for (int i = 0; i < 500; ++i) source.remember(std::to_string(i), Page{"u", std::nullopt});
  source.remember("late", Page{"u", std::nullopt});
  // The memory is full with 500 pages, so the 501st is dropped and looks up as an empty Page.
  EXPECT_EQ(source.known("late"), Page{});
  // A page already known can still be updated when the memory is full. The absent first field
  // doesn't erase "u"; the new second field is added.
  source.remember("7", Page{std::nullopt, "e"});
  EXPECT_EQ(source.known("7"), (Page{"u", "e"}));
}

// A live grep of a Notion folder whose server fails, as an AI app reads the answer: the
// folder and the service's sentence, never "No matches".
class NotionLiveGrep : public pemrik_sync::testing::SyncDriveTest {
protected:
  // Mounts and cache are global, so without this a later test would still see this test's mount,
  // whose server is gone by then.
  void TearDown() override {
    pemrik_core::live::install_global(nullptr);
    pemrik_core::live::clear_cache();
  }
};

TEST_F(NotionLiveGrep, AFailingServerIsNamedInTheAnswer) {
  using Canned = testing::FakeMcp::Canned;
  const std::string json_type = "Content-Type: application/json";
  struct Case {
    const char* name;
    Canned canned;
    std::string sentence;
  };
  const Case cases[] = {
      {"a server error", {502, {}, "upstream down"}, "Notion said: 502 Bad Gateway: upstream down"},
      {"too many requests",
       {429, {"Retry-After: 20"}, ""},
       "Notion is getting too many requests just now \u2014 try again in 20 seconds"},
      {"a revoked token",
       {401, {}, R"({"error":"invalid_token"})"},
       "the Notion sign-in has expired or was revoked \u2014 connect the account again"},
      {"a malformed answer", {200, {json_type}, "{\"jsonrpc\":"}, "Notion sent an answer Pemrik couldn't read"},
      {"an oversized answer",
       {200, {json_type}, "[", std::string(1 << 16, ' ')},
       "Notion sent an answer too large to read (more than 64 MB)"},
      {"a time-out",
       {200, {json_type}, "{}", "", {}, std::chrono::milliseconds(2000)},
       "Notion took too long to answer, so the request timed out"},
  };
  for (const auto& c : cases) {
    // An answer cached in the previous turn could otherwise stand in for this server's failure.
    pemrik_core::live::clear_cache();
    testing::FakeMcp fake;
    fake.tools = json::parse(R"([{"name":"notion-search","inputSchema":{"properties":{"query":{}}}}])");
    // There is no refresh token, so the 401 case can't be rescued by a refresh and has to end in
    // the sign-in sentence.
    auto session = std::make_shared<Mcp>(
        pemrik_core::net::Client(), fake.url(), "Notion",
        client::Tokens{fake.url(), fake.url("/token"), "c", std::nullopt, "access-1", std::nullopt, 0, std::nullopt},
        std::nullopt);
    // Only the time-out case sets a delay: the server keeps quiet for 2000 ms against a limit of
    // 300 ms.
    if (c.canned.delay.count() > 0) session->set_call_limit(std::chrono::milliseconds(300));
    auto source = std::make_shared<NotionSource>("Ada", session);
    ASSERT_TRUE(tools(session)) << c.name;  // the session is open; the search itself fails
    // A canned answer goes to the next "/mcp" request whatever its method. Queued before the
    // session was open, it would be used up by "initialize" instead of the search.
    fake.then(c.canned);
    auto mounts = std::make_shared<pemrik_core::testing::FixedMounts>();
    mounts->list = {pemrik_core::live::Mount{pemrik_core::vpath::parse("/work/notion/Ada").value(), source}};
    pemrik_core::live::install_global(mounts);
    pemrik_core::search::GrepOptions options;
    options.pattern = "roadmap";
    options.path = pemrik_core::vpath::parse("/work").value();
    auto found = pemrik_core::search::grep(drive(), pemrik_core::Access::owner(), options);
    // The grep as a whole succeeds; the failed mount is reported inside the result, next to
    // whatever other places gave.
    ASSERT_TRUE(found) << c.name << ": " << found.error().message();
    EXPECT_EQ(pemrik_core::render::grep(*found),
              "/work/notion/Ada couldn't be searched: " + c.sentence + "\nNo other matches (searched 0 files).")
        << c.name;
  }
}

}  // namespace
}  // namespace pemrik_sync::live::mcp::notion
