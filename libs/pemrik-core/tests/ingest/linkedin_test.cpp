/*
 * Checks the steps that turn a LinkedIn export into documents. Quotes are repaired in the raw text
 * before it is split into CSV records, since a wrongly read quote would shift the cells after it.
 * Rows then become dates, connection lines and a profile page, and messages get keys by which
 * copies can be matched. The last test writes conversations to a drive twice to see that a
 * conversation is found again by its id.
 */
#include "fixture.hpp"

#include "pemrik_core/filing/doc.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/ingest/linkedin.hpp"

#include <nlohmann/json.hpp>

namespace pemrik_core::testing {
namespace {

using namespace ingest::linkedin;

TEST(LinkedInQuotes, ABackslashBeforeAQuoteIsAQuoteOrTheCellsEnd) {
  // CSV doubles a quote inside a cell, so a backslash and quote become two quotes when a quote is
  // meant. They stay as they are when the backslash is plain text and the quote closes the cell,
  // as at the end of the text.
  const std::pair<std::string, std::string> cases[] = {
      {R"(a,"say \"hi\" now",b)", R"(a,"say ""hi"" now",b)"},
      // Before a comma: a quote when the next lone quote ends a cell.
      {"\"He said \\\"hi\\\", then left\"\n", "\"He said \"\"hi\"\", then left\"\n"},
      // Before a comma: the end when what follows opens no cell that ends.
      {"\"path C:\\\",next\n", "\"path C:\\\",next\n"},
      {"\"ends \\\"", "\"ends \\\""},
      {R"("a ""b"" c",d)", R"("a ""b"" c",d)"},
      {R"(x"y\"z,w)", R"(x"y\"z,w)"},  // a quote inside a bare cell opens nothing
  };
  for (const auto& [text, repaired] : cases) EXPECT_EQ(repair_quotes(text), repaired) << text;
  // The repaired text goes through the CSV reader to show that the comma after the quoted b no
  // longer splits the cell. Columns are looked up by lower-case header names.
  const auto rows = filing::doc::csv_records(repair_quotes("Date,Message\n1,\"a \\\"b\\\", c\"\n"), "date");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("message"), "a \"b\", c");
}

TEST(LinkedInQuotes, ALongCellOfEscapedQuotesIsRepairedInOnePass) {
  std::string text = "\"";
  // Each pair stands before a comma, the case that depends on the next lone quote, and here that
  // is the last one of the text. A search started anew for each pair would take quadratic time.
  for (int i = 0; i < 200'000; ++i) text += "\\\",";
  text += "\"\n";
  std::string expected = "\"";
  for (int i = 0; i < 200'000; ++i) expected += "\"\",";
  expected += "\"\n";
  EXPECT_EQ(repair_quotes(text), expected);
}

TEST(LinkedInDates, PostTimesAreUtc) {
  using namespace std::chrono;
  // The order of the zone words matters: any UTC at the end may follow GMT, but GMT after UTC is
  // refused. An offset is taken off, so 11:00+01:00 is 10:00 UTC. Seconds may be missing, but a
  // date without a time gives nothing.
  const std::pair<std::string, std::optional<sys_seconds>> cases[] = {
      {"2024-02-03 10:00:00 UTC", utc(2024, 2, 3, 10)},
      {"2024-02-03 10:00 GMT UTC UTC", utc(2024, 2, 3, 10)},
      {"2024-02-03 10:00 UTC GMT", std::nullopt},
      {"2024/02/03 10:00:05", utc(2024, 2, 3, 10, 0, 5)},
      {"2024-02-03T11:00:00+01:00", utc(2024, 2, 3, 10)},
      {"2024-02-03", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& [text, at] : cases) EXPECT_EQ(parse_utc(text), at) << text;
}

TEST(LinkedInConnections, ALineNamesTheConnectionAndWhenItWasMade) {
  // A date that can't be read is shown as written, and 01/15/23 is read month first. A row without
  // a name gives no line, even when it has a company.
  const std::pair<Row, std::optional<std::string>> cases[] = {
      {{{"first name", "Ann"}, {"last name", "Lee"}, {"connected on", "15 Jan 2023"}}, "- Ann Lee \u00b7 connected 2023-01-15"},
      {{{"first name", "Ann"}, {"last name", "Lee"}, {"connected on", "sometime"}}, "- Ann Lee \u00b7 connected sometime"},
      {{{"first name", "Ann"}, {"url", "https://l/ann"}, {"position", "CTO"}, {"connected on", "01/15/23"}},
       "- [Ann](https://l/ann) \u2014 CTO \u00b7 connected 2023-01-15"},
      {{{"first name", " Ann "}, {"company", "Acme"}, {"position", "Lead"}, {"email address", "a@b.c"}},
       "- Ann \u2014 Lead, Acme \u00b7 a@b.c"},
      {{{"last name", " "}, {"company", "Acme"}}, std::nullopt},
  };
  for (const auto& [row, line] : cases) {
    const auto got = connection_line(row);
    // Only the text of the line is compared, not the other half of the pair.
    EXPECT_EQ(got ? std::optional<std::string>(got->second) : std::nullopt, line);
  }
}

TEST(LinkedInProfile, AnEmptyPositionKeepsItsHeadingAndANamelessProfileItsTitle) {
  // The empty lists and the missing last argument must add no headings of their own.
  const auto document = profile_doc(Row{{"headline", "Engineer"}}, {Row{{"description", " Did things "}}}, {}, {}, std::nullopt);
  EXPECT_EQ(document.title, "LinkedIn profile");
  EXPECT_EQ(document.body, "Engineer\n\n## Experience\n\n### \n\nDid things\n\n");
}

TEST(LinkedInMessages, TheKeyIgnoresCaseAndAllButTheFirst24LettersAndDigits) {
  using namespace std::chrono;
  const auto key = [](std::string from, std::string text, milliseconds at) {
    return message_key(Message{Time{at}, std::move(from), {}, {}, std::move(text)});
  };
  // Both times fall in second 1000, and case, comma, space and exclamation mark don't count, so
  // both texts come down to hibob.
  EXPECT_EQ(key("ANN LEE", "Hi, Bob!", milliseconds{1'000'500}), key("Ann Lee", "hi bob", milliseconds{1'000'000}));
  EXPECT_NE(key("Ann", "hi", milliseconds{1'000'000}), key("Ann", "hi", milliseconds{2'000'000}));
  // The letters a to x are exactly 24, so what follows them makes no difference.
  EXPECT_EQ(key("Ann", "abcdefghijklmnopqrstuvwx and more", seconds{1}), key("Ann", "ABCDEFGHIJKLMNOPQRSTUVWX, then other", seconds{1}));
  EXPECT_EQ(key("ANN", "\u0130x!", seconds{1}), "1|ann|i\u0307x");
}

class LinkedInThreads : public DriveTest {
protected:
  ScopedZone zone_{"UTC0"};
};

TEST_F(LinkedInThreads, ATitleComesFromTheOthersAndAConversationKeepsItsFile) {
  const std::vector<std::string> six = {"Bea", "Cai", "Dee", "Eve", "Fay", "Gus"};
  Conversations conversations;
  // A conversation is a pair of title and messages. With the title left empty, the file name has
  // to come from the participants.
  conversations["c1"].second.push_back(Message{Time{std::chrono::seconds{1'736'069'412}}, "Ann", six, {}, "hi"});
  filing::Report report;
  const auto folder = path_of("/personal/linkedin/me");
  ASSERT_TRUE(write_conversations(drive(), folder, "linkedin personal me messages", conversations, "Ann", report));
  // Three names are written out and the rest are counted, 6 - 3 = 3. Ann is the account's owner
  // and is not named.
  const auto file = root() / "personal/linkedin/me/messages/Bea, Cai, Dee and 3 others.md";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_NE(read_file(file).find("participants: [\"Bea\",\"Cai\",\"Dee\",\"Eve\",\"Fay\",\"Gus\"]"), std::string::npos);

  // A title that arrives later is shown but the file keeps its name.
  Conversations titled;
  // The same id with a title and no new messages: the heading changes, while the file is found
  // through what the first call recorded.
  titled["c1"] = {"Planning", {}};
  ASSERT_TRUE(write_conversations(drive(), folder, "linkedin personal me messages", titled, "Ann", report));
  EXPECT_NE(read_file(file).find("# Planning\n"), std::string::npos);
  // A count of one shows that no second file was made under the new title.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

}  // namespace
}  // namespace pemrik_core::testing
