/*
 * Tests the parts that chat importers have in common: choosing one branch of a conversation,
 * dropping older copies, building pieces of Markdown, recognising split downloads, and finding the
 * account and folder a conversation belongs to. Most of it works on plain values. The tests of
 * Places use a drive instead: record first saves state as an earlier import would have left it,
 * and only then is Places made, since it chooses folders by what was filed before.
 */
#include "pemrik_core/ingest/chats.hpp"

#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/state.hpp"

#include "drive_fixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pemrik_core::ingest::chats {
namespace {

using namespace std::chrono;

Time at(int hour) { return Time(sys_days(year(2025) / 1 / 5) + hours(hour)); }

// Leaving out the parent makes a node without a link, and leaving out the hour makes one without a
// time; the tests below need both.
BranchNode n(const char* id, std::optional<const char*> parent, std::optional<int> hour = std::nullopt) {
  BranchNode node;
  node.id = id;
  if (parent) node.parent = *parent;
  if (hour) node.time = at(*hour);
  return node;
}

TEST(ChatBranches, TheNewestLeafDecidesTheBranch) {
  using V = std::vector<std::size_t>;
  // A root with two answers at the same time: the later answer's branch.
  EXPECT_EQ(newest_branch({n("r", {}), n("a", "r", 10), n("b", "r", 10)}, false), (V{0, 2}));
  // The first answer is newer here, so its branch wins over the one that comes later in the list.
  EXPECT_EQ(newest_branch({n("r", {}), n("a", "r", 11), n("b", "r", 10)}, false), (V{0, 1}));
  // A leaf without a time loses to any leaf with one.
  EXPECT_EQ(newest_branch({n("r", {}), n("a", "r", 1), n("b", "r")}, false), (V{0, 1}));
  // Nodes that only name each other have no leaf; nodes without links are all kept.
  EXPECT_EQ(newest_branch({n("a", "b"), n("b", "a")}, false), V{});
  // A parent that names no node counts as no link, so c is kept along with a and b.
  EXPECT_EQ(newest_branch({n("a", {}), n("b", {}), n("c", "missing")}, false), (V{0, 1, 2}));
  // Implicit parents: B answers A; the candidates are B and C, and the newer one wins.
  EXPECT_EQ(newest_branch({n("A", {}, 1), n("B", {}, 2), n("C", "A", 3)}, true), (V{0, 2}));
  // B has no parent of its own and is taken to answer A, the node before it. B at 4 is newer than
  // C at 3, so the path is A, B.
  EXPECT_EQ(newest_branch({n("A", {}, 1), n("B", {}, 4), n("C", "A", 3)}, true), (V{0, 1}));
}

TEST(ChatBranches, TheNewestCopyOfAConversationStaysWhereItFirstCame) {
  auto copy = [](const char* id, std::optional<int> hour, const char* title) {
    grok::Conversation c;
    c.id = id;
    c.title = title;
    if (hour) c.updated = sys_seconds(sys_days(year(2025) / 1 / 5) + hours(*hour));
    return Filed{c, std::nullopt};
  };
  // The copy at 11 replaces the one at 10 but takes its place at the front, before "y". The copy
  // without a time replaces nothing.
  auto kept = newest_copies({copy("x", 10, "ten"), copy("y", 1, "other"), copy("x", {}, "none"), copy("x", 11, "eleven")});
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].first.title, "eleven");
  // On equal times the copy that came first stays.
  kept = newest_copies({copy("x", 10, "first"), copy("x", 10, "second")});
  EXPECT_EQ(kept[0].first.title, "first");
}

TEST(ChatPieces, SourcesAndAddresses) {
  // Of the parameters only utm_source and empty ones go; utm_medium stays. The question mark goes
  // when nothing is left behind it, and the fragment is kept, even as a bare "#".
  const std::pair<const char*, const char*> urls[] = {
      {"a?utm_source=x&b=1#top", "a?b=1#top"}, {"a?utm_source=x", "a"}, {"a?utm_source=x#f", "a#f"},
      {"a?utm_medium=y", "a?utm_medium=y"},     {" a ", "a"},            {"a?&&b#", "a?b#"}};
  for (const auto& [url, clean] : urls) EXPECT_EQ(clean_url(url), clean) << url;

  Sources sources;
  sources.add("  Rome \n guide ", "https://r.example/?utm_source=chat");
  sources.add("", "https://t.example");
  // Equal to the first address once that is cleaned, so it adds no entry and its title is not
  // used.
  sources.add("ignored", "https://r.example/");
  // A blank address is not a source, whatever its title.
  sources.add("title", "   ");
  // Gives a name to the source that was added with an empty title.
  sources.name_from({{"https://t.example", "Tides  page"}});
  EXPECT_EQ(sources.render().value(),
            "Sources:\n\n1. [Rome guide](https://r.example/)\n2. [Tides page](https://t.example)");
  EXPECT_FALSE(Sources().render());
}

TEST(ChatPieces, NamesFencesAndFolds) {
  const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(first_names({"a"}, 1), "a");
  EXPECT_EQ(first_names({"a", "b"}, 2), "a and b");
  EXPECT_EQ(first_names({"a", "b", "c"}, 3), "a, b and c");
  // Up to three names are written out in full. Beyond that come four names and the count of the
  // rest, here 5 - 4 = 1.
  EXPECT_EQ(first_names(five, 5), "a, b, c, d and 1 more");
  // The second argument is the total, which can be larger than the list: 7 - 4 = 3 more, though
  // only four names are given.
  EXPECT_EQ(first_names({"a", "b", "c", "d"}, 7), "a, b, c, d and 3 more");
  EXPECT_EQ(first_names({}, 0), "");

  EXPECT_EQ(fenced(" py  thon ", "\n\nprint(1)  \n\n"), "```py thon\nprint(1)\n```");
  // The fence must be longer than any run of backticks in the body, or the body would close it:
  // three inside, so four outside.
  EXPECT_EQ(fenced("", "a ``` b"), "````\na ``` b\n````");
  // The title is escaped because it stands inside HTML. Blank lines also get a ">", without a
  // space after it, so that the quote is not broken in two.
  EXPECT_EQ(folded("a<b> & c", "\n line one\r\n\n  \nline two \n"),
            "<details>\n<summary>a&lt;b&gt; &amp; c</summary>\n\n> line one\n>\n>\n> line two\n\n</details>");
  EXPECT_EQ(folded("x", "  "), "<details>\n<summary>x</summary>\n\n\n\n</details>");
  EXPECT_EQ(attached_line({" a  b ", "", "c"}), "[attached: a b, c]");
  EXPECT_FALSE(attached_line({" "}));

  // A kind may be a media type, a file ending, a path or a plain word; case and outer spaces don't
  // matter. A kind that isn't known gives an empty language, which makes a plain fence.
  const std::pair<const char*, const char*> kinds[] = {
      {"application/vnd.ant.react", "jsx"}, {" .PY ", "python"}, {"text/x-python", ""}, {"image/svg+xml", "svg"},
      {"src/app/main.py", "python"},        {"document", "markdown"}, {"", ""}};
  for (const auto& [kind, language] : kinds) EXPECT_EQ(language_of(kind), language) << kind;
}

TEST(ChatPieces, PartsOfSplitExports) {
  EXPECT_EQ(numbered_part("a/Conversations-007.JSON", "conversations-", ".json"), 7u);
  // No digits, a letter among the digits, and 4294967296, which is one more than 32 bits can hold.
  for (const char* name : {"conversations-.json", "conversations-1a.json", "conversations-4294967296.json"})
    EXPECT_FALSE(numbered_part(name, "conversations-", ".json")) << name;
  EXPECT_EQ(numbered_part("conversations-4294967295.json", "conversations-", ".json"), 4294967295u);
  // The part may have been unpacked: a folder of the same name without ".zip" counts, in any case.
  EXPECT_TRUE(has_part({"Export/Conversations-002/x.json"}, "conversations-002.zip"));
  EXPECT_FALSE(has_part({"Export/conversations-003/x.json"}, "conversations-002.zip"));
  EXPECT_EQ(download_folder("Downloads/conversations-002.zip/user.json"), "Downloads");
  // An empty string means that the part lies at the top, which is not the same as no value: that
  // means the path goes through no numbered part.
  EXPECT_EQ(download_folder("conversations-002/user.json"), "");
  EXPECT_FALSE(download_folder("export/user.json"));
  EXPECT_FALSE(download_folder("user.json"));
}

TEST(ChatAccounts, EachFileFindsTheUserFileOfItsFolderOrDownload) {
  AccountFiles files;
  files.files = {{"a", {{"ua", "a@x"}}, download_folder("a/user.json")},
                 {"b", {{"ub", "b@x"}}, download_folder("b/user.json")}};
  EXPECT_EQ(files.email("b/conversations.json", std::nullopt), "b@x");
  // The path lies in neither folder and the two files name different addresses, so none is chosen.
  EXPECT_FALSE(files.email("conversations.json", std::nullopt));
  // An id that was asked for settles it without regard to the folder.
  EXPECT_EQ(files.email("conversations.json", "ub"), "b@x");
  // Parts downloaded beside their user file belong to it.
  AccountFiles parts;
  parts.files = {{"Downloads/users-000.zip", {{"u", "p@x"}}, "Downloads"}, {"Other", {{"v", "q@x"}}, std::nullopt}};
  // The two parts are different archives, but both lie in "Downloads", and that shared folder
  // links them.
  EXPECT_EQ(parts.email("Downloads/conversations-001.zip/conversations.json", std::nullopt), "p@x");
  // Files that agree on one address answer for any path, unless an id was asked for.
  AccountFiles same;
  same.files = {{"a", {{std::nullopt, "s@x"}}, std::nullopt}, {"b", {{std::nullopt, "s@x"}}, std::nullopt}};
  EXPECT_EQ(same.email("c/conversations.json", std::nullopt), "s@x");
}

class ChatPlaces : public testing::DriveTest {
protected:
  void SetUp() override {
    DriveTest::SetUp();
    edit([](config::Config& settings) {
      settings.vault.push_back(config::VaultDef{.icon = std::nullopt, .description = {}, .id = "personal",
                                                .name = "Personal", .isolated = false});
    });
  }
  // Leaves an item in the saved state as if an earlier import had filed it at this path.
  void record(const std::string& state, const std::string& key, const std::string& path) {
    auto loaded = state::SourceState::load(drive(), state);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->record(drive(), state, key, {path, "v"}));
    ASSERT_TRUE(loaded->save(drive(), state));
  }
  // The items pair each conversation's id with its account key. Places gets them all at once,
  // because where one conversation was filed can decide the folder for others with the same key.
  Places places(std::optional<std::string> typed, std::vector<std::pair<std::optional<std::string>, AccountKey>> items,
                const char* id = "chatgpt") {
    auto made = Places::make(drive(), filing::Target{"personal", std::move(typed)}, *connectors::find(id), items);
    EXPECT_TRUE(made) << made.error().message();
    return std::move(*made);
  }
};

TEST_F(ChatPlaces, FiledConversationsStayInTheirAccountFolder) {
  record("chatgpt personal work", "old", "/personal/chatgpt/work/2025/01/05 Old.md");
  const auto p = places("home", {{"old", "a@x"}, {"new", "a@x"}});
  // The typed name "home" applies to new conversations only. "old" stays in "work", where it was
  // filed, along with the state that belongs to that folder.
  EXPECT_EQ(p.of("old", "a@x", "chatgpt"), (Place{*vpath::parse("/personal/chatgpt/work"), "chatgpt personal work"}));
  EXPECT_EQ(p.of("new", "a@x", "chatgpt"), (Place{*vpath::parse("/personal/chatgpt/home"), "chatgpt personal home"}));
  // Untyped, the key whose conversations were all filed in one folder keeps that folder's name.
  EXPECT_EQ(places(std::nullopt, {{"old", "a@x"}, {"new", "a@x"}}).of("new", "a@x", "chatgpt").folder,
            *vpath::parse("/personal/chatgpt/work"));
}

TEST_F(ChatPlaces, NewConversationsWithoutAnAccountGoToTheCommonFolderOrMe) {
  // Nothing has been filed and no account is known, so the folder is "me".
  EXPECT_EQ(places(std::nullopt, {{"x", std::nullopt}}).of("x", std::nullopt, "chatgpt"),
            (Place{*vpath::parse("/personal/chatgpt/me"), "chatgpt personal me"}));
  // With one account folder in use, a conversation without an account joins it.
  record("claude personal work", "a", "/personal/claude/work/2025/01/05 A.md");
  EXPECT_EQ(places(std::nullopt, {{"n", std::nullopt}}, "claude").of("n", std::nullopt, "claude").folder,
            *vpath::parse("/personal/claude/work"));
  // A filed project counts as well: "work" and "other" are now both in use, there is no common
  // folder, and the choice falls back to "me". For the key below, "a" lies in one and "p" in the
  // other, so it gets a folder named after itself.
  record("claude projects personal other", "p", "/personal/claude/other/projects/P");
  EXPECT_EQ(places(std::nullopt, {{"n", std::nullopt}}, "claude").of("n", std::nullopt, "claude").folder,
            *vpath::parse("/personal/claude/me"));
  // A key whose conversations were filed in two folders is its own account.
  EXPECT_EQ(places(std::nullopt, {{"a", "k@x"}, {"p", "k@x"}}, "claude").of("z", "k@x", "claude").folder,
            *vpath::parse("/personal/claude/k@x"));
}

}  // namespace
}  // namespace pemrik_core::ingest::chats
